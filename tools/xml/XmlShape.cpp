#include "XmlShape.h"

#include <cctype>
#include <cstring>

namespace k270xml {

namespace {

// In a UTF-8 document TinyXML steps over a lead byte's whole announced length
// in texts and attribute values. Where a lead byte is followed by plain ASCII
// it steps over that byte too, and a quote or "<" it skips can end a value or
// start an element elsewhere than a byte-wise reading sees.
bool HasSwallowingLeadByte(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (size_t k = 1; k <= extra && at + k < text.size(); ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if (next != 0 && next < 0x80) return true;
    }
  }
  return false;
}

// A "<" that TinyXML takes for the start of an element.
bool StartsElement(const std::string& text, size_t at) {
  if (at + 1 >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[at + 1]);
  return c >= 0x7F || std::isalpha(c) || c == '_';
}

bool StartsWith(const std::string& text, size_t at, const char* head, bool ignore_case = false) {
  const size_t length = std::strlen(head);
  if (text.size() - at < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[at + i];
    if (ignore_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c != head[i]) return false;
  }
  return true;
}

// Past the end mark searched from `from`, or the text's end.
size_t After(const std::string& text, size_t from, const char* end) {
  const size_t at = text.find(end, from);
  return at == std::string::npos ? text.size() : at + std::strlen(end);
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Past a quoted value starting at `at` (a quote), or the text's end.
size_t AfterQuoted(const std::string& text, size_t at) {
  const size_t close = text.find(text[at], at + 1);
  return close == std::string::npos ? text.size() : close + 1;
}

// The "<?xml" declaration: quotes count only after its three keywords.
size_t AfterDeclaration(const std::string& text, size_t at) {
  at += 5;
  while (at < text.size() && text[at] != '>') {
    if (IsBlank(text[at])) {
      ++at;
    } else if (StartsWith(text, at, "version", true) || StartsWith(text, at, "encoding", true) ||
               StartsWith(text, at, "standalone", true)) {
      while (at < text.size() && text[at] != '=' && text[at] != '>') ++at;
      if (at < text.size() && text[at] == '=') ++at;
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) at = AfterQuoted(text, at);
    } else {
      while (at < text.size() && text[at] != '>' && !IsBlank(text[at])) ++at;
    }
  }
  return at < text.size() ? at + 1 : at;
}

std::string TooDeep(const XmlBounds& bounds) {
  return "nested deeper than " + std::to_string(bounds.max_depth) + " levels";
}

std::string TooManyAttributes(const XmlBounds& bounds) {
  return "holding an element with more than " + std::to_string(bounds.max_attributes) + " attributes";
}

// Where the markup cannot be followed byte by byte: every element start
// counts as a level and every "=" as an attribute of one element.
std::string CrudeRefusal(const std::string& text, const XmlBounds& bounds) {
  size_t elements = 0;
  size_t equals = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '<' && StartsElement(text, at) && ++elements > bounds.max_depth) return TooDeep(bounds);
    if (text[at] == '=' && ++equals > bounds.max_attributes) return TooManyAttributes(bounds);
  }
  return "";
}

}  // namespace

std::string SizeRefusal(const XmlBounds& bounds) { return "larger than " + std::to_string(bounds.max_bytes) + " bytes"; }

std::string XmlShapeRefusal(const std::string& whole, const XmlBounds& bounds) {
  if (whole.size() > bounds.max_bytes) return SizeRefusal(bounds);
  // TinyXML reads up to the first zero.
  const std::string text = whole.substr(0, whole.find('\0'));
  if (HasSwallowingLeadByte(text)) return CrudeRefusal(text, bounds);
  size_t depth = 0;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    if (StartsWith(text, at, "<?xml", true)) {
      at = AfterDeclaration(text, at);
    } else if (StartsWith(text, at, "<!--")) {
      at = After(text, at + 4, "-->");
    } else if (StartsWith(text, at, "<![CDATA[")) {
      at = After(text, at + 9, "]]>");
    } else if (StartsWith(text, at, "</")) {
      if (depth > 0) --depth;
      at = After(text, at + 2, ">");
    } else if (!StartsElement(text, at)) {
      at = After(text, at + 1, ">");  // "<!...>", "<?...>" and other unknown markup
    } else {
      // A start tag: quotes open values, each attribute has one "=" outside
      // them, and the tag opens a level unless it ends in "/>".
      size_t attributes = 0;
      size_t end = at + 1;
      while (end < text.size() && text[end] != '>') {
        if (text[end] == '"' || text[end] == '\'') {
          end = AfterQuoted(text, end);
          continue;
        }
        if (text[end] == '=' && ++attributes > bounds.max_attributes) return TooManyAttributes(bounds);
        ++end;
      }
      if (end >= text.size() || text[end - 1] != '/') {
        if (++depth > bounds.max_depth) return TooDeep(bounds);
      }
      at = end;
    }
  }
  return "";
}

}  // namespace k270xml
