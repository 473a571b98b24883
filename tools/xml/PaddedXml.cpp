#include "PaddedXml.h"

#include <tinyxml.h>

namespace k270xml {

namespace {

// TinyXML steps over a UTF-8 lead byte by the length it announces, even when
// the text ends inside the sequence, and reads on from there: the zeros let
// every such step end on a terminator within the buffer.
constexpr size_t kPadding = 8;

}  // namespace

XmlParse ParseXml(const std::string& text, TiXmlDocument& document, const XmlBounds& bounds) {
  XmlParse result;
  document.Clear();
  result.refusal = XmlShapeRefusal(text, bounds);
  if (!result.refusal.empty()) {
    result.outcome = XmlOutcome::refused;
    return result;
  }
  std::string padded(text);
  padded.append(kPadding, '\0');
  document.Parse(padded.c_str());
  result.outcome = document.Error() ? XmlOutcome::malformed : XmlOutcome::parsed;
  return result;
}

}  // namespace k270xml
