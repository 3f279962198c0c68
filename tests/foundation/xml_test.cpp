/*
 * Feeds wide-character text to XmlDocument::parse and checks the tree it builds or the error it
 * reports. The tree covers the root's name, attributes, child elements and their text, with
 * entities decoded and CDATA kept verbatim. An optional predicate passed to parse drops matching
 * elements together with their subtrees. A DOCTYPE with an internal subset is skipped. A table of
 * malformed inputs pins each error message word for word, including the character offsets it
 * names.
 */
#include <gtest/gtest.h>

#include "utility/xml.h"

using utility::XmlDocument;

TEST(Xml, BuildsTreeWithAttributesTextAndEntities) {
  XmlDocument doc;
  ASSERT_TRUE(doc.parse(
      L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      L"<!-- bundle -->\n"
      L"<StringBundle ver=\"100\">\n"
      L"  <String id='a'>A &amp; B &lt;c&gt; &quot;&apos;</String>\n"
      L"  <String id=\"b\"><![CDATA[<raw>]]></String>\n"
      L"  <Empty/>\n"
      L"</StringBundle>"))
      << std::string(doc.error().begin(), doc.error().end());
  const auto& root = doc.root();
  EXPECT_EQ(root.name, L"StringBundle");
  ASSERT_NE(root.attribute(L"ver"), nullptr);
  EXPECT_EQ(*root.attribute(L"ver"), L"100");
  // The XML declaration, the comment and the whitespace between elements add no children, which
  // leaves the two Strings and Empty.
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].text, L"A & B <c> \"'");
  EXPECT_EQ(*root.children[0].attribute(L"id"), L"a");
  EXPECT_EQ(root.children[1].text, L"<raw>");
  EXPECT_EQ(root.children[2].name, L"Empty");
}

TEST(Xml, FilterSkipsElementsWithTheirSubtree) {
  XmlDocument doc;
  // Both drops go: the first takes nothing else with it, and the second takes its nested keep, so
  // one childless keep remains.
  ASSERT_TRUE(doc.parse(L"<r><keep><drop/></keep><drop><keep/></drop></r>",
                        [](const std::wstring& tag) { return tag != L"drop"; }));
  ASSERT_EQ(doc.root().children.size(), 1u);
  EXPECT_EQ(doc.root().children[0].name, L"keep");
  EXPECT_TRUE(doc.root().children[0].children.empty());
}

TEST(Xml, DoctypeWithInternalSubsetIsSkipped) {
  XmlDocument doc;
  ASSERT_TRUE(doc.parse(L"<!DOCTYPE r [ <!ELEMENT r ANY> ]><r/>"));
  EXPECT_EQ(doc.root().name, L"r");
}

struct XmlErrorCase {
  const wchar_t* text;
  const wchar_t* error;
};

class XmlErrors : public testing::TestWithParam<XmlErrorCase> {};

TEST_P(XmlErrors, ReportsTheExactText) {
  XmlDocument doc;
  EXPECT_FALSE(doc.parse(GetParam().text));
  EXPECT_EQ(doc.error(), GetParam().error);
}

// Offsets count wide characters from the start of the text. In "<a><b></c></a>", <b> starts at 3
// and </c> at 6. In "  </a>", the two leading blanks put the stray end tag at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlErrors,
    testing::Values(XmlErrorCase{L"", L"Empty document"}, XmlErrorCase{L" \r\n\t", L"Empty document"},
                    XmlErrorCase{L"<?xml version=\"1.0\"?>", L"No root element"},
                    XmlErrorCase{L"<a/><b/>", L"Root element has sibling"},
                    XmlErrorCase{L"  </a>", L"No start tag for end tag 'a' at offset 2"},
                    XmlErrorCase{L"<a><b></c></a>", L"End tag 'c' at offset 6 does not match start tag 'b' at offset 3"},
                    XmlErrorCase{L"<a><b></b>", L"Element 'a' at offset 0 not ended"},
                    XmlErrorCase{L"<a x='1'", L"Element tag at offset 0 unterminated"},
                    XmlErrorCase{L"<a></a", L"Element end tag at offset 3 unterminated"},
                    XmlErrorCase{L"<a><![CDATA[x</a>", L"CDATA Section at offset 3 unterminated"},
                    XmlErrorCase{L"<?xml ", L"Processing instruction at offset 0 unterminated"},
                    XmlErrorCase{L"<!-- x", L"Comment at offset 0 unterminated"},
                    XmlErrorCase{L"<!DOCTYPE r", L"Doctype at offset 0 unterminated"},
                    XmlErrorCase{L"<1a/>", L"Incorrect tag name character at offset 1"},
                    XmlErrorCase{L"<!x><a/>", L"Incorrect ! tag at offset 0"},
                    XmlErrorCase{L"<!-x--><a/>", L"Incorrect comment tag at offset 0"},
                    XmlErrorCase{L"<a x=1/>", L"Incorrect tag at offset 5"}));
