// The one road by which the programs hand an XML document to TinyXML: the
// text is measured against the input bounds first and parsed from a copy
// with zeros after its end.
#pragma once

#include <string>

#include "XmlShape.h"

class TiXmlDocument;

namespace k270xml {

enum class XmlOutcome {
  parsed,
  refused,    // outside the bounds; not parsed
  malformed,  // TinyXML reported an error
};

struct XmlParse {
  XmlOutcome outcome = XmlOutcome::malformed;
  std::string refusal;  // for refused: why, naming the bound
};

// Parses text into document (cleared first) when it is within bounds.
XmlParse ParseXml(const std::string& text, TiXmlDocument& document, const XmlBounds& bounds = kInputBounds);

}  // namespace k270xml
