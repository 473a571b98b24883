#include "PaddedXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "hostile_xml.h"

#include <string>

namespace {

using k270xml::XmlBounds;
using k270xml::XmlOutcome;

constexpr XmlBounds kSmall{4096, 8, 4};

std::string Nested(size_t levels) { return k270test::NestedElements(levels, true); }

std::string Attributes(size_t count) { return k270test::ElementWithAttributes("a", count); }

TEST(XmlShape, EachBoundIsNamedWhenPassed) {
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;
  } cases[] = {
      {"at the depth bound", Nested(8), ""},
      {"one level deeper", Nested(9), "nested deeper than 8 levels"},
      {"at the attribute bound", Attributes(4), ""},
      {"one attribute more", Attributes(5), "holding an element with more than 4 attributes"},
      {"at the size bound", "<a>" + std::string(4089, ' ') + "</a>", ""},
      {"one byte larger", "<a>" + std::string(4090, ' ') + "</a>", "larger than 4096 bytes"},
      {"never closed", k270test::NestedElements(9, false), "nested deeper than 8 levels"},
      {"siblings closing themselves", "<r>" + std::string(200, ' ') + [] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "<c x='1' y=\"2\"/>";
         return s;
       }() + "</r>",
       ""},
      // Markup inside comments, CDATA, declarations and quoted values opens nothing.
      {"levels hidden in text",
       "<?xml version='1.0' encoding=\"UTF-8\"?><!-- <a><a><a><a><a><a><a><a><a> --><r>"
       "<![CDATA[<a><a><a><a><a><a><a><a><a>]]><e v='<a><a><a><a><a><a><a><a><a>'/></r>",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(k270xml::XmlShapeRefusal(c.text, kSmall), c.refusal) << c.what;
  }
}

// Quotes that TinyXML does not honour must not hide the levels behind them.
TEST(XmlShape, LevelsBehindQuotesTinyXmlIgnoresAreCounted) {
  const std::string deep = Nested(9);
  const std::string cases[] = {
      "<?xml other=\"x>\"?>" + deep + "\"",       // a quote after no keyword of the declaration
      "< '>" + deep + "'",                          // unknown markup ends at its first ">"
      "<!DOCTYPE r '>" + deep + "'>",               // so does a document type
      "<r>it's" + deep + "'</r>",                   // a quote in text is text
      // In a UTF-8 document a lead byte before the quote hides it from TinyXML.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xE0\"x='  \"  ><a><a><a><a><a><a><a><a><a> '>",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(k270xml::XmlShapeRefusal(text, kSmall), "nested deeper than 8 levels") << text;
  }
}

TEST(PaddedXml, RefusedTextsAreNotParsed) {
  TiXmlDocument document;
  document.Parse("<old/>");
  const k270xml::XmlParse parse = k270xml::ParseXml(Nested(9), document, kSmall);
  EXPECT_EQ(parse.outcome, XmlOutcome::refused);
  EXPECT_EQ(parse.refusal, "nested deeper than 8 levels");
  EXPECT_EQ(document.RootElement(), nullptr);
}

// Documents cut inside a UTF-8 sequence: the padded copy ends every step
// TinyXML takes on a terminator (valgrind and the sanitizers watch the
// replay of the same files as fuzz seeds).
TEST(PaddedXml, DocumentsCutInsideAUtf8SequenceAreMalformed) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SUPL>";
  for (const std::string& text : {head + "<Server>text\xC3", head + "<Server name=\"abc\xC3", head + "<a\xF0"}) {
    TiXmlDocument document;
    EXPECT_EQ(k270xml::ParseXml(text, document).outcome, XmlOutcome::malformed) << text;
  }
}

TEST(PaddedXml, WellFormedDocumentsParse) {
  TiXmlDocument document;
  const k270xml::XmlParse parse =
      k270xml::ParseXml("<?xml version=\"1.0\"?>\n<Package><PackageVer>1.2</PackageVer></Package>", document);
  ASSERT_EQ(parse.outcome, XmlOutcome::parsed);
  EXPECT_TRUE(parse.refusal.empty());
  ASSERT_NE(document.RootElement(), nullptr);
  EXPECT_STREQ(document.RootElement()->FirstChildElement("PackageVer")->GetText(), "1.2");
}

}  // namespace
