/*
 * Turns the raw name bytes of a ZIP entry into a path in three steps: UTF-8 decoding, cleaning,
 * and conversion to the platform's path type. Decoding runs first, so the cleaning loop sees whole
 * characters and can compare separators and dots directly. The functions share no state, and each
 * works on its own copy or result.
 */
#include "ZipEntryName.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One code point from UTF-8 at text[at]; advances at. Overlong forms,
// surrogates and values past U+10FFFF are bad sequences.
char32_t DecodeOne(const std::string& text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The lead byte fixes the number of following bytes, its own payload bits, and the smallest
  // value that needs this length.
  size_t extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  size_t next = at + 1;
  for (size_t i = 0; i < extra; ++i, ++next) {
    if (next >= text.size() || (byte(next) & 0xC0) != 0x80) {
      // The byte that broke the sequence is not consumed, so it is decoded afresh: C3 41 gives
      // U+FFFD and then "A".
      at = next;
      return kReplacement;
    }
    value = (value << 6) | (byte(next) & 0x3F);
  }
  at = next;
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below 0x80, and so does not become
  // a slash.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return value;
}

bool StartsWithParentStep(const std::wstring& name) {
  return name.size() >= 3 && name[0] == L'.' && name[1] == L'.' && IsSeparator(name[2]);
}

// Position of the first separator, "..", separator run inside the name.
size_t InnerParentStep(const std::wstring& name) {
  // Adding 4 to the position, rather than subtracting it from the size, keeps names shorter than
  // four characters from wrapping the unsigned size.
  for (size_t at = 0; at + 4 <= name.size(); ++at) {
    if (IsSeparator(name[at]) && name[at + 1] == L'.' && name[at + 2] == L'.' && IsSeparator(name[at + 3])) return at;
  }
  return std::wstring::npos;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text, size_t max_units) {
  std::wstring wide;
  size_t units = 0;
  size_t at = 0;
  while (at < text.size()) {
    const char32_t code = DecodeOne(text, at);
    const size_t needed = code >= 0x10000 ? 2 : 1;
    // Units are counted as UTF-16 even where wchar_t is wider, so the cut falls at the same
    // character on every platform.
    if (units + needed > max_units) break;
    units += needed;
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into the surrogates D83D and DE00.
      const char32_t rest = code - 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (rest >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (rest & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
  }
  return wide;
}

std::wstring CleanZipEntryName(std::wstring name) {
  // One removal can expose another, so every pass tests again from the start. "C:\..\a/../b.txt"
  // becomes "\..\a/../b.txt", "..\a/../b.txt", "a/../b.txt" and at last "b.txt". Each pass that
  // does not return shortens the name, so the loop ends.
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
    } else if (!name.empty() && IsSeparator(name[0])) {
      name.erase(0, 1);
    } else if (StartsWithParentStep(name)) {
      name.erase(0, 3);
    } else {
      const size_t step = InnerParentStep(name);
      if (step == std::wstring::npos) return name;
      name.erase(0, step + 4);
    }
  }
}

std::filesystem::path PathFromWide(const std::wstring& name) {
#ifdef _WIN32
  return std::filesystem::path(name);
#else
  std::string bytes;
  // Each wide character is encoded as one code point: U+00E9 becomes the bytes C3 A9.
  for (const wchar_t c : name) {
    const auto code = static_cast<char32_t>(c);
    if (code < 0x80) {
      bytes.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return std::filesystem::path(bytes);
#endif
}
