// The plug-in's measure of how deep TinyXML goes into a text, against the
// tree TinyXML builds from the same text, and the XML reader's refusal of a
// text nested deeper than it parses.
#include <gtest/gtest.h>

#include <string>

#include "XMLWrapper.h"
#include "XmlNesting.h"
#include "XmlTreeDepth.h"

namespace {

using lenstest::XmlTreeDepth;

int Nesting(const std::string& bytes) {
  const std::string text = LensXmlText(bytes.data(), bytes.size());
  return LensXmlNesting(text.c_str(), kLensXmlMaxNesting);
}

int TreeDepth(const std::string& bytes) {
  const std::string text = LensXmlText(bytes.data(), bytes.size());
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return XmlTreeDepth(doc);
}

std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<e>";
  for (int i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

TEST(LensXmlNesting, FollowsTheParserThroughEveryKindOfNode) {
  struct Row {
    const char* name;
    std::string xml;
    int depth;
  };
  const Row rows[] = {
      {"nested and empty elements", "<a><b><c/></b><d/></a>", 3},
      {"several top-level elements", "<a/><b><c/></b>", 2},
      {"a declaration and text", "<?xml version='1.0' encoding=\"UTF-8\"?><a>t<b>u</b> v </a>", 2},
      {"tags inside a comment", "<a><!-- <b><c> --><d/></a>", 2},
      {"tags inside CDATA", "<a><![CDATA[<b><c>]]><d/></a>", 2},
      {"tags inside attribute values", "<a x='</a><b>' y=\"/>\"><c/></a>", 2},
      // The parser reads a character by its lead byte, and an entity up to
      // the next ';': an end tag inside either is text, not an end.
      {"an end tag inside a cut multi-byte character", "<a>\xF0</b<c><d/></c></a>", 3},
      {"an end tag inside a character entity", "<a>&#x</b>x1;<c><d/></c></a>", 3},
      {"an end tag of another element ends the parse", "<a><b></a><c><d><e/></d></c></b></a>", 2},
      {"white space before an end tag's '>'", "<k></k\r\n><m><e/></m >", 2},
      {"an end tag that only starts with the name", "<a><b></bc><d><e/></d></b></a>", 2},
      {"a document type ends at its first '>'", "<!DOCTYPE a [<!ENTITY x 'y'>]><a><b/></a>", 0},
      {"text at the top level ends the parse", "t<a/>", 0},
      {"an element cut short", "<a><b x=", 2},
      {"the deepest text parsed", Nested(kLensXmlMaxNesting), kLensXmlMaxNesting},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Nesting(row.xml), row.depth);
    EXPECT_EQ(TreeDepth(row.xml), row.depth);
  }
  // Deeper texts: counted only one past the limit.
  EXPECT_EQ(Nesting(Nested(kLensXmlMaxNesting + 1)), kLensXmlMaxNesting + 1);
  EXPECT_EQ(Nesting(Nested(100000)), kLensXmlMaxNesting + 1);
}

TEST(LensXmlText, AsTheFileLoaderReadsIt) {
  const std::string bytes("<a>\r\n<b/>\r<c/>\0<d>", 19);
  const std::string text = LensXmlText(bytes.data(), bytes.size());
  EXPECT_EQ(text, std::string("<a>\n<b/>\n<c/>") + std::string(kLensXmlTextPadding, '\0'));
}

TEST(LensXmlReader, RefusesTextsNestedTooDeep) {
  CXMLWrapper xml;
  const std::string deepest = "<lens><body><profile>" + Nested(kLensXmlMaxNesting - 3) + "</profile></body></lens>";
  ASSERT_EQ(xml.Parse(deepest.data(), deepest.size()), S_OK);
  int count = 0;
  EXPECT_EQ(xml.QueryLensProfileCount(count), S_OK);
  EXPECT_EQ(count, 1);
  const std::string deeper = "<lens><body><profile>" + Nested(kLensXmlMaxNesting - 2) + "</profile></body></lens>";
  EXPECT_EQ(xml.Parse(deeper.data(), deeper.size()), E_FAIL);
  count = -1;
  EXPECT_EQ(xml.QueryLensProfileCount(count), E_POINTER);  // nothing parsed
  EXPECT_EQ(count, -1);
}

}  // namespace
