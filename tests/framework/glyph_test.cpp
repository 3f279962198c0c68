// Every text of every column of the language table is drawn without boxes: each character lands
// in a face that has a glyph for it, whether the face the window asks for (the layouts' faces and
// the language's profile face) or the fallback the framework picks among the installed faces.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "config/language_resources.h"
#include "config/language_tables.h"
#include "config/text_ids.h"
#include "framework/markup.h"
#include "framework/render.h"
#include "framework/ui_resources.h"
#include "support.h"
#include "ui_test_support.h"
#include "utility/archive.h"

using namespace framework;

namespace {

// The faces named by the <Font> elements of a layout.
std::set<std::wstring> layoutFaces(const std::string& xml) {
  std::set<std::wstring> faces;
  for (size_t at = xml.find("<Font"); at != std::string::npos; at = xml.find("<Font", at + 1)) {
    size_t end = xml.find('>', at);
    size_t name = xml.find(" name=\"", at);
    if (name == std::string::npos || name > end) continue;
    name += 7;
    std::string face = xml.substr(name, xml.find('"', name) - name);
    faces.insert(std::wstring(face.begin(), face.end()));
  }
  return faces;
}

HFONT makeFont(const std::wstring& face, int height) {
  LOGFONTW lf = {};
  lf.lfHeight = -height;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

std::string hex(wchar_t c) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "U+%04X", static_cast<unsigned>(c));
  return buf;
}

TEST(GlyphCoverage, EveryColumnsTextsHaveEveryGlyphInTheFaceThatDrawsThem) {
  const void* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(utility::loadResource(129, L"ZIPRES", data, size));
  ASSERT_TRUE(UiResources::loadResourceArchive(data, size));
  // The installer registers its font archive privately before any window exists; so does this test.
  testsupport::TempDir fontDir;
  ASSERT_TRUE(utility::loadResource(130, L"ZIPRES", data, size));
  utility::SevenZipArchive fonts;
  ASSERT_TRUE(fonts.open(data, size));
  ASSERT_GT(fonts.extractAll(fontDir.path()), 0);
  std::vector<std::wstring> registered;
  for (const std::wstring& name : fonts.names()) {
    std::wstring path = fontDir.file(name);
    if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0) registered.push_back(path);
  }
  EXPECT_FALSE(registered.empty());

  std::set<std::wstring> skinFaces;
  for (const wchar_t* layout : {L"mainframe.xml", L"downloaderbox.xml", L"downloaderrorbox.xml", L"installbox.xml",
                                L"common/xml_messagebox_noicon.xml"}) {
    std::string xml;
    ASSERT_TRUE(UiResources::readFile(layout, xml));
    for (const auto& f : layoutFaces(xml)) skinFaces.insert(f);
  }
  ASSERT_FALSE(skinFaces.empty());
  std::string table;
  ASSERT_TRUE(UiResources::readFile(config::kLanguageTableFile, table));

  HDC dc = CreateCompatibleDC(nullptr);
  int checkedChars = 0;
  for (const wchar_t* locale : config::kTableLocales) {
    SCOPED_TRACE(uitest::narrow(locale));
    config::LanguageTable column;
    ASSERT_TRUE(column.parse(table.data(), table.size(), locale));
    std::vector<std::wstring> texts;
    for (const wchar_t* id : config::kTextIds) {
      std::wstring text;
      if (column.lookup(id, text)) texts.push_back(text);
    }
    for (const auto& name : column.languageNames()) texts.push_back(name.name);  // the language list
    std::set<std::wstring> faces = skinFaces;
    faces.insert(config::fontProfileFor(config::shortFromLocale(locale)).fontFace);
    std::set<std::string> missing;
    for (const std::wstring& face : faces) {
      HFONT font = makeFont(face, 12);
      for (const std::wstring& text : texts) {
        for (const TextRun& markupRun : parseMarkup(text)) {
          for (const FaceRun& run : faceRuns(dc, font, markupRun.text)) {
            HFONT runFont = makeFont(run.face, 12);
            HGDIOBJ old = SelectObject(dc, runFont);
            wchar_t actual[LF_FACESIZE] = {};
            GetTextFaceW(dc, LF_FACESIZE, actual);
            std::vector<WORD> glyphs(run.text.size());
            ASSERT_NE(GetGlyphIndicesW(dc, run.text.c_str(), static_cast<int>(run.text.size()), glyphs.data(),
                                       GGI_MARK_NONEXISTING_GLYPHS),
                      GDI_ERROR);
            SelectObject(dc, old);
            DeleteObject(runFont);
            EXPECT_EQ(actual, run.face) << "the run's face is not what GDI gives";
            for (size_t i = 0; i < run.text.size(); ++i) {
              wchar_t c = run.text[i];
              if (c <= L' ' || (c >= 0xD800 && c <= 0xDFFF)) continue;  // controls and blanks draw nothing
              ++checkedChars;
              if (glyphs[i] == 0xFFFF)
                missing.insert(hex(c) + " in " + uitest::narrow(run.face) + " (asked " + uitest::narrow(face) + ")");
            }
          }
        }
      }
      DeleteObject(font);
    }
    std::string list;
    for (const auto& m : missing) list += "  " + m + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph:\n" << list;
  }
  DeleteDC(dc);
  EXPECT_GT(checkedChars, 1000);
  for (const auto& path : registered) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
}

}  // namespace
