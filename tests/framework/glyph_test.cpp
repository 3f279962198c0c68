// Every text of every column of the language table is drawn without boxes: each character lands
// in a face that has a glyph for it, whether the face the window asks for (the layouts' faces and
// the language's profile face) or the fallback the framework picks among the installed faces.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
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
#include "utility/unique_resource.h"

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

utility::UniqueFont makeFont(const std::wstring& face, int height) {
  LOGFONTW lf = {};
  lf.lfHeight = -height;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return utility::UniqueFont(CreateFontIndirectW(&lf));
}

// Zero-width marks of joining and direction (Persian's non-joiner among them) draw nothing by nature.
bool isFormatMark(wchar_t c) { return (c >= 0x200B && c <= 0x200F) || c == 0xFEFF || c == 0x3000 || c == 0xA0; }

// The face's glyph for c leaves ink (a face may map a character to an empty glyph).
bool hasInk(HDC dc, const std::wstring& face, wchar_t c) {
  utility::UniqueFont font = makeFont(face, 24);
  utility::SelectScope use(dc, font.get());
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm = {};
  DWORD size = GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  bool ink = false;
  if (size != GDI_ERROR && size > 0) {
    std::vector<BYTE> bits(size);
    if (GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity) != GDI_ERROR)
      for (BYTE b : bits) ink = ink || b != 0;
  }
  return ink;
}

std::string hex(wchar_t c) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Draws `text` as the framework does, asking for `face`: split into runs of the face that has each
// character (the asked one or the fallback); every character must have a glyph with ink in its run's
// face. What lacks one goes into `missing`; `checked` counts the characters looked at.
void checkGlyphs(HDC dc, const std::wstring& face, const std::wstring& text, std::set<std::string>& missing,
                 int& checked) {
  utility::UniqueFont font = makeFont(face, 12);
  for (const TextRun& markupRun : parseMarkup(text)) {
    for (const FaceRun& run : faceRuns(dc, font.get(), markupRun.text)) {
      wchar_t actual[LF_FACESIZE] = {};
      std::vector<WORD> glyphs(run.text.size());
      DWORD mapped = GDI_ERROR;
      {
        utility::UniqueFont runFont = makeFont(run.face, 12);
        utility::SelectScope use(dc, runFont.get());
        GetTextFaceW(dc, LF_FACESIZE, actual);
        mapped = GetGlyphIndicesW(dc, run.text.c_str(), static_cast<int>(run.text.size()), glyphs.data(),
                                  GGI_MARK_NONEXISTING_GLYPHS);
      }
      EXPECT_NE(mapped, GDI_ERROR);
      if (mapped == GDI_ERROR) continue;
      EXPECT_EQ(actual, run.face) << "the run's face is not what GDI gives";
      for (size_t i = 0; i < run.text.size(); ++i) {
        wchar_t c = run.text[i];
        if (c <= L' ' || (c >= 0xD800 && c <= 0xDFFF)) continue;  // controls and blanks draw nothing
        ++checked;
        if (glyphs[i] == 0xFFFF)
          missing.insert(hex(c) + " in " + uitest::narrow(run.face) + " (asked " + uitest::narrow(face) + ")");
        else if (!isFormatMark(c) && !hasInk(dc, run.face, c))
          missing.insert(hex(c) + " empty in " + uitest::narrow(run.face) + " (asked " + uitest::narrow(face) + ")");
      }
    }
  }
}

// The installer's font archive, unpacked and registered privately as the installer does before any
// window exists; removed again at the end.
class ShippedFonts {
 public:
  bool registerAll() {
    const void* data = nullptr;
    size_t size = 0;
    if (!utility::loadResource(130, L"ZIPRES", data, size)) return false;
    utility::SevenZipArchive fonts;
    if (!fonts.open(data, size) || fonts.extractAll(dir_.path()) <= 0) return false;
    for (const std::wstring& name : fonts.names()) {
      std::wstring path = dir_.file(name);
      if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0) registered_.push_back(path);
    }
    return !registered_.empty();
  }
  ~ShippedFonts() {
    for (const auto& path : registered_) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
  }

 private:
  testsupport::TempDir dir_;
  std::vector<std::wstring> registered_;
};

TEST(GlyphCoverage, EveryColumnsTextsHaveEveryGlyphInTheFaceThatDrawsThem) {
  ASSERT_TRUE(testsupport::loadEmbeddedSkin());
  // The installer registers its font archive privately before any window exists; so does this test.
  testsupport::TempDir fontDir;
  const void* data = nullptr;
  size_t size = 0;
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

  utility::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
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
    for (const std::wstring& face : faces)
      for (const std::wstring& text : texts) checkGlyphs(dc.get(), face, text, missing, checkedChars);
    std::string list;
    for (const auto& m : missing) list += "  " + m + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph:\n" << list;
  }
  EXPECT_GT(checkedChars, 1000);
  for (const auto& path : registered) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
}

// The fonts are subset to the shipped texts plus whole script ranges. Texts from a server are not in
// the table: in each script they still draw, through the shipped faces' ranges or, for what the
// subset left out (kana, Han, Thai, Arabic, Hangul syllables the Korean face never had), through the
// framework's fallback among the installed faces.
TEST(GlyphCoverage, ServerTextsInEachScriptDrawInTheShippedFacesOrTheFallback) {
  ShippedFonts shipped;
  ASSERT_TRUE(shipped.registerAll());
  const struct {
    const char* script;
    const wchar_t* text;
  } kServerTexts[] = {
      {"Latin", L"Quixotic fjord \u014A\u0167 \u00DF\u0192 \u01C5 \u00E6\u00F8\u00E5"},
      {"Vietnamese", L"\u1EF8\u1EF9 \u1EEF \u1EB7 \u1EF4 \u0111\u01B0\u1EDDng"},
      {"Greek", L"\u03A9\u03BC\u03AD\u03B3\u03B1 \u03C8\u03C5\u03C7\u03AE"},
      {"Cyrillic", L"\u0401\u0436\u0438\u043A \u0402\u0452 \u0409\u0459 \u0462"},
      {"Hangul", L"\uD587\uBE5B \uC18D\uC758 \uAE43\uBC1C \uBDC1\uD587"},
      {"kana", L"\u3090\u30F0\u3091 \u30F4\u30A1"},
      {"Han", L"\u9B31\u9F98\u7228"},
      {"Thai", L"\u0E03\u0E05\u0E0C"},
      {"Arabic", L"\u06A4 \u06AD \u0628\u0633\u0645"},
      {"Persian", L"\u0698 \u06AF \u067E"},
  };
  std::vector<std::wstring> faces;
  for (const wchar_t* code : {L"kr", L"en"}) faces.push_back(config::fontProfileFor(code).fontFace);
  utility::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  for (const auto& sample : kServerTexts) {
    SCOPED_TRACE(sample.script);
    std::set<std::string> missing;
    int checked = 0;
    for (const std::wstring& face : faces) checkGlyphs(dc.get(), face, sample.text, missing, checked);
    EXPECT_GT(checked, 0);
    std::string list;
    for (const auto& m : missing) list += "  " + m + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph:\n" << list;
  }
}

// The exit box in each script's own texts, as the user sees it (saved for a look): the box's
// texts leave ink, in both reading orders.
TEST(GlyphCoverage, TheExitBoxInEachScript) {
  ASSERT_TRUE(testsupport::loadEmbeddedSkin());
  std::string table;
  ASSERT_TRUE(UiResources::readFile(config::kLanguageTableFile, table));
  UiResources::setScale(1.0);
  for (const wchar_t* locale : {L"ar_IL", L"fa_IR", L"th_TH", L"ja_JP", L"ko_KR", L"zh_CN", L"zh_TW", L"ru_RU", L"vi_VN"}) {
    SCOPED_TRACE(uitest::narrow(locale));
    auto column = std::make_shared<config::LanguageTable>();
    ASSERT_TRUE(column->parse(table.data(), table.size(), locale));
    UiResources::setTextLookup([column](const std::wstring& id, std::wstring& text) { return column->lookup(id, text); });
    UiResources::setCurrentLanguage(locale);
    uitest::TestWindow w(L"downloaderbox.xml");
    ASSERT_TRUE(w.create(nullptr, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 40, 40));
    uitest::pump(30);
    uitest::Shot s = uitest::capture(w.getHWND());
    uitest::savePng(s, std::wstring(L"language_") + locale + L"_downloaderbox");
    for (const wchar_t* name : {L"descriptlabel", L"btnLeft", L"btnRight", L"titlelabel"}) {
      CControlUI* c = w.findControl(name);
      ASSERT_NE(c, nullptr);
      EXPECT_FALSE(c->getText().empty() || c->getText()[0] == L'@') << uitest::narrow(name);
      EXPECT_GT(uitest::ink(s, c->getPos()), 0) << uitest::narrow(name);
    }
  }
  UiResources::setCurrentLanguage(L"en_US");
  UiResources::setTextLookup(nullptr);
}

}  // namespace
