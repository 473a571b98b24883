// The shape of an XML text as TinyXML would build it, measured before it is
// parsed: TinyXML recurses once per nesting level and searches an element's
// attribute list on every insert, so a hostile document can exhaust the
// stack or the processor before any content is looked at.
#pragma once

#include <cstddef>
#include <string>

namespace k270xml {

struct XmlBounds {
  size_t max_bytes;
  size_t max_depth;
  size_t max_attributes;  // on one element
};

// Far above any description or settings file the programs read (a few KiB,
// four levels, two attributes).
constexpr XmlBounds kInputBounds{1u << 20, 64, 64};

// The refusal of a text over the size bound, for a reader that checks a
// file's size before reading it.
std::string SizeRefusal(const XmlBounds& bounds);

// Why the text is refused ("nested deeper than 64 levels"), naming the bound;
// empty when it is within them. Counts as TinyXML would at least: a text it
// would refuse or read differently may count higher, never lower.
std::string XmlShapeRefusal(const std::string& text, const XmlBounds& bounds);

}  // namespace k270xml
