// File-backed stand-in of the registry, below "<stand-in root>/registry":
//   HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/...   one folder per key
//   <key folder>/.values                               the key's values, a line each:
//                                                      "<type>\t<name>\t<data>", type dword, sz or multi_sz;
//                                                      '\\', tab, line feed escaped as \\, \t, \n;
//                                                      multi_sz items separated by \0
//   <key folder>/.deny_write                           present: opens for writing answer 5
// Key names are matched without regard to case; a '/', '%' or leading '.' in
// a name is kept in the folder name as %2F, %25, %2E. Sub-keys enumerate in
// case-blind name order, as Windows keeps them.
#include "platform/registry.h"

#include "platform/stand_in_root.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace fs = std::filesystem;

// An open key is just a folder path and the right granted at opening. It holds no file open and no
// lock: the functions below go to disk on each call, so they see changes made through other keys.
struct RegistryKey::Impl {
  fs::path folder;
  bool writable = false;
};

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
bool RegistryKey::is_open() const { return impl_ != nullptr; }

namespace {

// One parsed line of .values. The map's key is the upper-cased name, which makes lookups
// case-blind.
struct Value {
  std::string type;
  std::string data;
};
using Values = std::map<std::string, Value>;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

fs::path root_folder(RegistryRoot root) {
  return fs::path(stand_in_root()) / "registry" /
         (root == RegistryRoot::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
}

// Escaping '%' too keeps the mapping reversible: a key named "%2F" becomes "%252F" and comes back
// as "%2F". The leading dot is escaped so that a key can't collide with .values or be skipped by
// subkeys, and so that ".." becomes "%2E." and stays below its parent.
std::string folder_name(const std::string& key_name) {
  std::string out;
  for (size_t i = 0; i < key_name.size(); ++i) {
    const char c = key_name[i];
    if (c == '/') {
      out += "%2F";
    } else if (c == '%') {
      out += "%25";
    } else if (c == '.' && i == 0) {
      out += "%2E";
    } else {
      out += c;
    }
  }
  return out;
}

std::string key_name(const std::string& folder) {
  std::string out;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] == '%' && i + 2 < folder.size()) {
      const std::string code = folder.substr(i + 1, 2);
      if (code == "2F" || code == "25" || code == "2E") {
        out += code == "2F" ? '/' : code == "25" ? '%' : '.';
        i += 2;
        continue;
      }
    }
    out += folder[i];
  }
  return out;
}

// Leading, trailing and doubled backslashes yield no part: "\A\\B\" gives "A" and "B", and an
// empty path gives none. A '/' is part of a name.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Sub-key folders of a key, by key name, in the order enumeration gives.
std::vector<std::pair<std::string, fs::path>> subkeys(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code error;
  // With the error_code form a missing folder gives an empty range instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !entry.is_directory(error)) continue;
    found.emplace_back(key_name(name), entry.path());
  }
  // Directory order is arbitrary; sorting gives registry_enum_subkey a steady index from call to
  // call.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  return found;
}

// Compares against the listing rather than testing a path, because the file system may tell case
// apart and the folder name may be escaped. out is left alone when nothing matches.
bool find_subkey(const fs::path& folder, const std::string& name, fs::path& out) {
  const std::string wanted = upper(name);
  for (const auto& [sub_name, sub_folder] : subkeys(folder)) {
    if (upper(sub_name) == wanted) {
      out = sub_folder;
      return true;
    }
  }
  return false;
}

bool wants_write(uint32_t access_mask) { return (access_mask & (kRegistrySetValue | kRegistryCreateSub)) != 0; }

bool write_denied(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / ".deny_write", error);
}

// Walks from base one name at a time; an empty path opens base itself. out is replaced on success
// only, so a failed open leaves the caller's key as it was.
long open_below(const fs::path& base, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  fs::path folder = base;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return kRegistryNotFound;
  for (const std::string& part : split_path(path)) {
    fs::path next;
    if (!find_subkey(folder, part, next)) return kRegistryNotFound;
    folder = next;
  }
  const bool writable = wants_write(access_mask);
  // Only the last folder's .deny_write counts, not those of its parents, and opening for reading
  // ignores it.
  if (writable && write_denied(folder)) return kRegistryAccessDenied;
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->folder = folder;
  impl->writable = writable;
  out = RegistryKey(std::move(impl));
  return kRegistryOk;
}

// Keeps a value on one line and its tabs apart from the separators: "C:\new" is stored as
// "C:\\new", so that its "\n" isn't read back as a line feed.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    // An unknown code stands for itself, which also turns a doubled backslash back into one.
    out += code == 't' ? '\t' : code == 'n' ? '\n' : code == '0' ? '\0' : code;
  }
  return out;
}

Values read_values(const fs::path& folder) {
  Values values;
  std::ifstream in(folder / ".values", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find('\t');
    // Just the first two tabs divide the line. In dword, tab, Port, tab, 5 they stand at 5 and 10,
    // so the name is the 4 characters from 6. A line with fewer tabs is skipped.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    values[upper(unescape(line.substr(first + 1, second - first - 1)))] = {
        line.substr(0, first), unescape(line.substr(second + 1))};
  }
  return values;
}

// Value names keep the case they were first written with.
long write_value(const RegistryKey& key, const std::string& name, const std::string& type, const std::string& data) {
  if (!key.is_open()) return kRegistryNotFound;
  if (!key.impl()->writable) return kRegistryAccessDenied;
  const fs::path file = key.impl()->folder / ".values";
  std::vector<std::string> lines;
  {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t first = line.find('\t');
      const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
      // Drops the old line of this name, whatever its type; the new one goes last. Lines that
      // don't parse are carried over.
      if (second != std::string::npos && upper(unescape(line.substr(first + 1, second - first - 1))) == upper(name)) {
        continue;
      }
      lines.push_back(line);
    }
  }
  lines.push_back(type + "\t" + escape(name) + "\t" + escape(data));
  // Written beside the old file and then renamed over it, so a reader finds the old or the new
  // values, not half a file. If the flush fails, .values is untouched.
  const fs::path temporary = key.impl()->folder / ".values.new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out.flush()) return kRegistryAccessDenied;
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  return error ? kRegistryAccessDenied : kRegistryOk;
}

long read_value(const RegistryKey& key, const std::string& name, const std::string& type, std::string& data) {
  if (!key.is_open()) return kRegistryNotFound;
  const Values values = read_values(key.impl()->folder);
  const auto found = values.find(upper(name));
  // A value of another type is reported as missing: a dword can't be fetched through
  // registry_get_string.
  if (found == values.end() || found->second.type != type) return kRegistryNotFound;
  data = found->second.data;
  return kRegistryOk;
}

}  // namespace

long registry_open(RegistryRoot root, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  return open_below(root_folder(root), path, access_mask, out);
}

// Write access depends on access_mask and the folder reached, not on how the parent was opened.
long registry_open(const RegistryKey& parent, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  if (!parent.is_open()) return kRegistryNotFound;
  return open_below(parent.impl()->folder, path, access_mask, out);
}

// Descends like open_below but makes the folders that are missing. Levels made before a failure
// stay.
long registry_create(RegistryRoot root, const std::string& path, RegistryKey& out) {
  fs::path folder = root_folder(root);
  std::error_code error;
  fs::create_directories(folder, error);
  for (const std::string& part : split_path(path)) {
    fs::path next;
    if (!find_subkey(folder, part, next)) {
      // The marker blocks new sub-keys here; an existing one is entered without asking.
      if (write_denied(folder)) return kRegistryAccessDenied;
      next = folder / folder_name(part);
      fs::create_directory(next, error);
      if (error) return kRegistryAccessDenied;
    }
    folder = next;
  }
  return open_below(folder, "", kRegistryWrite, out);
}

long registry_delete_tree(RegistryRoot root, const std::string& path) {
  RegistryKey key;
  const long opened = registry_open(root, path, kRegistryRead, key);
  // A key that isn't there counts as deleted, so repeating the call succeeds. An empty path means
  // the root folder with everything in it.
  if (opened == kRegistryNotFound) return kRegistryOk;
  if (opened != kRegistryOk) return opened;
  std::error_code error;
  fs::remove_all(key.impl()->folder, error);
  return error ? kRegistryAccessDenied : kRegistryOk;
}

// Lists the folder anew on each call, so adding or deleting a sub-key during a loop can shift the
// later indexes. With two sub-keys, index 2 ends the loop.
long registry_enum_subkey(const RegistryKey& key, uint32_t index, std::string& name) {
  if (!key.is_open()) return kRegistryNotFound;
  const auto found = subkeys(key.impl()->folder);
  if (index >= found.size()) return kRegistryNoMoreItems;
  name = found[index].first;
  return kRegistryOk;
}

long registry_get_dword(const RegistryKey& key, const std::string& name, uint32_t& value) {
  std::string data;
  const long result = read_value(key, name, "dword", data);
  if (result != kRegistryOk) return result;
  try {
    // Base 0 takes plain decimal, "0x10" as 16 and "010" as 8; registry_set_dword writes decimal.
    // Text that isn't a number throws and is answered as not found, with value unchanged.
    value = static_cast<uint32_t>(std::stoul(data, nullptr, 0));
  } catch (const std::exception&) {
    return kRegistryNotFound;
  }
  return kRegistryOk;
}

long registry_get_string(const RegistryKey& key, const std::string& name, std::string& value) {
  return read_value(key, name, "sz", value);
}

long registry_get_multi_string(const RegistryKey& key, const std::string& name, std::vector<std::string>& values) {
  std::string data;
  const long result = read_value(key, name, "multi_sz", data);
  if (result != kRegistryOk) return result;
  values = registry_split_multi_string(data);
  return kRegistryOk;
}

long registry_set_dword(const RegistryKey& key, const std::string& name, uint32_t value) {
  return write_value(key, name, "dword", std::to_string(value));
}

long registry_set_string(const RegistryKey& key, const std::string& name, const std::string& value) {
  return write_value(key, name, "sz", value);
}

long registry_set_multi_string(const RegistryKey& key, const std::string& name,
                               const std::vector<std::string>& values) {
  // The joined items are parted by null characters, which escape stores as a backslash and a 0.
  return write_value(key, name, "multi_sz", registry_join_multi_string(values));
}

}  // namespace platform
