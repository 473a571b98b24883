// The setup functions' reading of an INF file, done on its text: sections in
// brackets, ';' comments, "key = fields" lines, fields split at commas
// outside quotes, %strings% from the Strings section.
#include "platform/inf_file.h"

#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace platform {
namespace {

struct InfLine {
  std::wstring key;  // lower case; empty for a line without '='
  // Holds at least one entry after parse_line, which also stores the last, possibly empty, piece.
  std::vector<std::wstring> fields;
};

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// Carriage return counts as blank, so a CRLF line split at its newline loses the rest of its line
// end here.
std::wstring trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

// UTF-16 (with its mark) or 8-bit text.
std::wstring decode(const std::string& bytes) {
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The low byte comes first, so 41 00 gives 0x41; the bound drops an odd last byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
  }
  // Going through unsigned char keeps bytes from 0x80 up from turning into negative values.
  for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

// Splits at '=' and commas outside quotes; comments end the line.
InfLine parse_line(const std::wstring& line) {
  // For the line Port = COM1, "a,b" ; note the key becomes port and the fields COM1 and "a,b". The
  // quoted comma does not split, and the comment ends the scan before the last field is stored.
  InfLine out;
  std::wstring field;
  bool quoted = false;
  bool seen_key = false;
  std::vector<std::wstring> raw;
  for (wchar_t c : line) {
    if (c == L'"') {
      quoted = !quoted;
      // Quotes stay in the field because resolve removes them later; here they only decide whether
      // separators count.
      field += c;
    } else if (!quoted && c == L';') {
      break;
    } else if (!quoted && c == L'=' && !seen_key) {
      out.key = lower(trim(field));
      seen_key = true;
      field.clear();
    } else if (!quoted && c == L',') {
      raw.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  raw.push_back(field);
  for (const std::wstring& item : raw) out.fields.push_back(trim(item));
  return out;
}

class TextInfFile final : public InfFile {
 public:
  explicit TextInfFile(std::map<std::wstring, std::vector<InfLine>> sections) : sections_(std::move(sections)) {}

  // An empty key takes the section's first line. Fields are resolved one at a time and joined by a
  // bare comma, so a comma that came from a string looks the same as a separator. The text is left
  // alone when nothing matches.
  bool line_text(const std::wstring& section, const std::wstring& key, std::wstring& text) override {
    const auto found = sections_.find(lower(section));
    if (found == sections_.end()) return false;
    for (const InfLine& line : found->second) {
      if (!key.empty() && line.key != lower(key)) continue;
      text.clear();
      for (size_t i = 0; i < line.fields.size(); ++i) text += (i > 0 ? L"," : L"") + resolve(line.fields[i]);
      return true;
    }
    return false;
  }

 private:
  // Quotes off, %name% from the Strings section, %% as one '%'.
  std::wstring resolve(const std::wstring& field) const {
    std::wstring out;
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == L'"') continue;
      if (field[i] == L'%') {
        // With a Strings line Maker = "Port Maker", the field %Maker% 2 becomes Port Maker 2. A
        // percent sign without a partner is copied as it stands.
        const size_t end = field.find(L'%', i + 1);
        if (end != std::wstring::npos) {
          const std::wstring name = field.substr(i + 1, end - i - 1);
          // The fallback includes both percent signs, so an unknown name stays as written.
          out += name.empty() ? L"%" : string_value(name, field.substr(i, end - i + 1));
          i = end;
          continue;
        }
      }
      out += field[i];
    }
    return out;
  }
  // Only the first field is used, so a value with a comma must be quoted in the file. The result
  // is not resolved again, which rules out endless substitution between strings.
  std::wstring string_value(const std::wstring& name, const std::wstring& unresolved) const {
    const auto strings = sections_.find(L"strings");
    if (strings == sections_.end()) return unresolved;
    for (const InfLine& line : strings->second) {
      if (line.key == lower(name) && !line.fields.empty()) {
        std::wstring value;
        for (wchar_t c : line.fields[0]) {
          if (c != L'"') value += c;
        }
        return value;
      }
    }
    return unresolved;
  }

  std::map<std::wstring, std::vector<InfLine>> sections_;
};

}  // namespace

// Returns null when the file cannot be opened, has no accepted signature or belongs to another
// class; otherwise the caller owns the parsed file.
std::unique_ptr<InfFile> InfFile::open(const std::filesystem::path& path, const std::wstring& class_name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::wstring text = decode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::map<std::wstring, std::vector<InfLine>> sections;
  std::vector<InfLine>* current = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = trim(text.substr(start, end - start));
    // After the last line this passes the text size, which ends the loop.
    start = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      const size_t close = line.find(L']');
      // A repeated heading continues the earlier section, since the map returns the existing
      // entry. The pointer stays valid while other sections are added, because map elements do not
      // move. A heading without its bracket drops the lines up to the next good one.
      current = close == std::wstring::npos ? nullptr : &sections[lower(trim(line.substr(1, close - 1)))];
      continue;
    }
    if (current != nullptr) current->push_back(parse_line(line));
  }
  auto file = std::make_unique<TextInfFile>(std::move(sections));
  // A Windows INF of the kind the setup functions open: its signature, then its class.
  std::wstring signature, file_class;
  if (!file->line_text(L"Version", L"Signature", signature)) return nullptr;
  signature = lower(signature);
  if (signature != L"$chicago$" && signature != L"$windows nt$" && signature != L"$windows 95$") return nullptr;
  // The class is compared after string substitution and without regard to case.
  if (!file->line_text(L"Version", L"Class", file_class) || lower(file_class) != lower(class_name)) return nullptr;
  return file;
}

}  // namespace platform
