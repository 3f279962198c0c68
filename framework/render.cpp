#include "framework/render.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <usp10.h>

#include "framework/controls.h"
#include "framework/paint_manager.h"
#include "framework/ui_resources.h"
#include "utility/codec.h"

namespace framework {
namespace {

COLORREF toColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

void blendPart(HDC dc, HDC src, const RECT& d, const RECT& s, BYTE fade) {
  if (d.right <= d.left || d.bottom <= d.top || s.right <= s.left || s.bottom <= s.top) return;
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, fade, AC_SRC_ALPHA};
  AlphaBlend(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, src, s.left, s.top, s.right - s.left,
             s.bottom - s.top, bf);
}

// Installed families with the characters each covers, read once.
struct FaceCoverage {
  std::wstring face;
  std::vector<std::pair<wchar_t, wchar_t>> ranges;
  bool covers(wchar_t ch) const {
    for (const auto& r : ranges) if (ch >= r.first && ch <= r.second) return true;
    return false;
  }
};

struct FamilyName {
  std::wstring face;
  BYTE pitchAndFamily = 0;
};

int CALLBACK collectFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM lp) {
  auto* names = reinterpret_cast<std::vector<FamilyName>*>(lp);
  std::wstring face = lf->lfFaceName;
  if (face.empty() || face[0] == L'@') return 1;  // vertical faces lie on their side
  for (const FamilyName& n : *names) if (n.face == face) return 1;
  names->push_back(FamilyName{face, lf->lfPitchAndFamily});
  return 1;
}

// Characters that show no ink by nature: blanks, and the format marks of bidirectional and
// joining control (a face draws them as nothing).
bool isBlank(wchar_t ch) {
  return ch <= 0x20 || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200F) || (ch >= 0x2028 && ch <= 0x202F) ||
         (ch >= 0x205F && ch <= 0x2064) || ch == 0x3000 || ch == 0xFEFF;
}

// The selected font's glyph for ch leaves ink. A face may map a character to an empty glyph
// (some Korean faces do so for Han characters), which draws as nothing at all.
bool selectedGlyphHasInk(HDC dc, wchar_t ch) {
  if (isBlank(ch)) return true;
  static const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm = {};
  DWORD size = GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  if (size == GDI_ERROR || size == 0) return false;
  std::vector<BYTE> bits(size);
  if (GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity) == GDI_ERROR) return false;
  for (BYTE b : bits) if (b) return true;
  return false;
}

// Same, cached by face and character (the dc has a font of `face` selected).
bool glyphHasInk(HDC dc, const std::wstring& face, wchar_t ch) {
  static std::map<std::pair<std::wstring, wchar_t>, bool> known;
  auto key = std::make_pair(face, ch);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  bool ink = selectedGlyphHasInk(dc, ch);
  known[key] = ink;
  return ink;
}

std::vector<std::pair<wchar_t, wchar_t>> readCoverage(HDC dc, const std::wstring& face) {
  std::vector<std::pair<wchar_t, wchar_t>> out;
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  utility::UniqueFont font(CreateFontIndirectW(&lf));
  utility::SelectScope use(dc, font.get());
  DWORD size = GetFontUnicodeRanges(dc, nullptr);
  if (size) {
    std::vector<BYTE> buf(size);
    auto* gs = reinterpret_cast<GLYPHSET*>(buf.data());
    // Ranges come in ascending order. Some GDIs cut ranges beyond U+FFFF to 16 bits, which then
    // show up again low in the list, covering characters the face lacks: the list ends there.
    unsigned next = 0;
    if (GetFontUnicodeRanges(dc, gs))
      for (DWORD i = 0; i < gs->cRanges; ++i) {
        unsigned low = gs->ranges[i].wcLow, count = gs->ranges[i].cGlyphs;
        if (count == 0) continue;
        if (low < next || low + count - 1 > 0xFFFF) break;
        out.emplace_back(static_cast<wchar_t>(low), static_cast<wchar_t>(low + count - 1));
        next = low + count;
      }
  }
  return out;
}

const std::vector<FaceCoverage>& installedFaces(HDC dc) {
  static std::vector<FaceCoverage>* faces = nullptr;
  if (faces) return *faces;
  faces = new std::vector<FaceCoverage>();
  std::vector<FamilyName> names;
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &lf, collectFamily, reinterpret_cast<LPARAM>(&names), 0);
  // Plain faces with wide coverage are tried first, then the other plain ones, then fixed-pitch
  // faces; script and decorative faces last.
  const wchar_t* preferred[] = {L"Tahoma", L"Microsoft Sans Serif", L"Arial", L"Segoe UI", L"DejaVu Sans",
                                L"Noto Sans", L"Liberation Sans", L"Arial Unicode MS", L"Microsoft YaHei",
                                L"Malgun Gothic", L"Meiryo", L"Leelawadee UI", L"Noto Sans CJK SC",
                                L"WenQuanYi Micro Hei"};
  auto rank = [&](const FamilyName& n) {
    for (size_t i = 0; i < sizeof(preferred) / sizeof(preferred[0]); ++i) if (n.face == preferred[i]) return static_cast<int>(i);
    BYTE family = n.pitchAndFamily & 0xF0;
    if (family == FF_SCRIPT || family == FF_DECORATIVE) return 300;
    for (const wchar_t* word : {L"Script", L"Brush"})
      if (n.face.find(word) != std::wstring::npos) return 300;
    if ((n.pitchAndFamily & 0x3) == FIXED_PITCH || family == FF_MODERN || n.face.find(L"Mono") != std::wstring::npos)
      return 200;
    return 100;
  };
  std::stable_sort(names.begin(), names.end(), [&](const FamilyName& a, const FamilyName& b) { return rank(a) < rank(b); });
  for (const auto& n : names) faces->push_back(FaceCoverage{n.face, readCoverage(dc, n.face)});
  return *faces;
}

// The coverage lists are a first sieve; the face's own character map has the last word.
bool faceHasGlyph(HDC dc, const std::wstring& face, wchar_t ch) {
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  utility::UniqueFont font(CreateFontIndirectW(&lf));
  utility::SelectScope use(dc, font.get());
  WORD glyph = 0xFFFF;
  return GetGlyphIndicesW(dc, &ch, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR && glyph != 0xFFFF &&
         glyphHasInk(dc, face, ch);
}

// The base font with another face. Cached by what the font looks like, not by its handle: a
// window's fonts go away with it and their handle values come back for other fonts.
HFONT faceVariant(HFONT base, const std::wstring& face) {
  static std::map<std::wstring, HFONT> cache;
  LOGFONTW lf = {};
  GetObjectW(base, sizeof(lf), &lf);
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  std::wstring key = face + L"|" + utility::decimalText(lf.lfHeight) + L"|" + utility::decimalText(lf.lfWidth) + L"|" +
                     utility::decimalText(lf.lfWeight) + L"|" + utility::decimalText(lf.lfItalic) + L"|" +
                     utility::decimalText(lf.lfUnderline) + L"|" + utility::decimalText(lf.lfStrikeOut) + L"|" +
                     utility::decimalText(lf.lfQuality);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  HFONT f = CreateFontIndirectW(&lf);
  cache[key] = f;
  return f;
}

struct Piece {
  std::wstring text;
  HFONT font = nullptr;
  DWORD color = 0;
  int width = 0;
  bool newline = false;  // a line break before this piece
};

// Splits a run into pieces of one font each: characters the run's font lacks use a face that has them.
void splitByCoverage(HDC dc, const std::wstring& text, HFONT font, DWORD color, std::vector<Piece>& out) {
  if (text.empty()) return;
  SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  bool checked = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
  wchar_t baseFace[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, baseFace);
  Piece cur;
  cur.font = font;
  cur.color = color;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t ch = text[i];
    HFONT want = font;
    bool surrogate = ch >= 0xD800 && ch <= 0xDFFF;
    bool lacking = glyphs[i] == 0xFFFF || !glyphHasInk(dc, baseFace, ch);
    if (checked && !surrogate && !isBlank(ch) && lacking) {
      std::wstring face = fallbackFace(dc, baseFace, ch);
      if (!face.empty()) want = faceVariant(font, face);
    }
    if (want != cur.font && !cur.text.empty()) {
      out.push_back(cur);
      cur = Piece();
      cur.color = color;
    }
    cur.font = want;
    cur.text += ch;
  }
  if (!cur.text.empty()) out.push_back(cur);
}

bool hasRightToLeftLetters(const std::wstring& text) {
  for (wchar_t c : text)
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFC)) return true;
  return false;
}

int pieceWidth(HDC dc, const Piece& p) {
  SelectObject(dc, p.font);
  if (hasRightToLeftLetters(p.text)) {
    // Hebrew and Arabic letters join and change shape when drawn; the plain extent measures them
    // one by one and comes out wider than the drawn text, which then sits off its alignment.
    // Uniscribe measures the shaped glyphs.
    const int length = static_cast<int>(p.text.size());
    SCRIPT_STRING_ANALYSIS analysis = nullptr;
    if (SUCCEEDED(ScriptStringAnalyse(dc, p.text.c_str(), length, length * 3 / 2 + 16, -1, SSA_GLYPHS, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, &analysis))) {
      const SIZE* shaped = ScriptString_pSize(analysis);
      int width = shaped ? static_cast<int>(shaped->cx) : -1;
      ScriptStringFree(&analysis);
      if (width >= 0) return width;
    }
  }
  SIZE s = {0, 0};
  GetTextExtentPoint32W(dc, p.text.c_str(), static_cast<int>(p.text.size()), &s);
  return s.cx;
}

// Breaks pieces into words so that lines can wrap after blanks.
std::vector<Piece> splitWords(const std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (const Piece& p : pieces) {
    Piece cur = p;
    cur.text.clear();
    for (wchar_t ch : p.text) {
      if (ch == L'\r') continue;
      if (ch == L'\n') {
        if (!cur.text.empty()) { out.push_back(cur); cur.newline = false; cur.text.clear(); }
        cur.newline = true;
        continue;
      }
      cur.text += ch;
      if (ch == L' ') { out.push_back(cur); cur.newline = false; cur.text.clear(); }
    }
    if (!cur.text.empty() || cur.newline) out.push_back(cur);
  }
  return out;
}

std::vector<Piece> layoutPieces(HDC dc, CPaintManagerUI* manager, const std::wstring& text, const TextStyle& style) {
  std::vector<TextRun> runs;
  if (style.markup) runs = parseMarkup(text);
  else runs.push_back(TextRun{text, false, false, 0});
  std::vector<Piece> pieces;
  for (const TextRun& r : runs) {
    HFONT font = manager->getFont(style.font, r.underline);
    splitByCoverage(dc, r.text, font, r.hasColor ? r.color : style.color, pieces);
  }
  return pieces;
}

}  // namespace

void fillColor(HDC dc, const RECT& rc, DWORD argb) {
  BYTE alpha = static_cast<BYTE>(argb >> 24);
  if (alpha == 0) return;
  if (alpha == 255) {
    utility::UniqueBrush b(CreateSolidBrush(toColorRef(argb)));
    FillRect(dc, &rc, b.get());
    return;
  }
  // One premultiplied pixel stretched over the rectangle.
  void* bits = nullptr;
  utility::UniqueBitmap bmp = makeDib(dc, 1, 1, &bits);
  if (!bmp) return;
  BYTE* px = static_cast<BYTE*>(bits);
  px[0] = static_cast<BYTE>((argb & 0xFF) * alpha / 255);
  px[1] = static_cast<BYTE>(((argb >> 8) & 0xFF) * alpha / 255);
  px[2] = static_cast<BYTE>(((argb >> 16) & 0xFF) * alpha / 255);
  px[3] = alpha;
  utility::UniqueMemoryDc mem(CreateCompatibleDC(dc));
  utility::SelectScope pixel(mem.get(), bmp.get());
  blendPart(dc, mem.get(), rc, RECT{0, 0, 1, 1}, 255);
}

utility::UniqueBitmap makeDib(HDC dc, int width, int height, void** bits) {
  *bits = nullptr;
  if (width <= 0 || height <= 0) return utility::UniqueBitmap();
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  utility::UniqueBitmap bmp(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0));
  if (!bmp || !*bits) {
    *bits = nullptr;
    return utility::UniqueBitmap();
  }
  ZeroMemory(*bits, static_cast<size_t>(width) * height * 4);
  return bmp;
}

void frameColor(HDC dc, const RECT& rc, DWORD argb, int size) {
  fillColor(dc, RECT{rc.left, rc.top, rc.right, rc.top + size}, argb);
  fillColor(dc, RECT{rc.left, rc.bottom - size, rc.right, rc.bottom}, argb);
  fillColor(dc, RECT{rc.left, rc.top + size, rc.left + size, rc.bottom - size}, argb);
  fillColor(dc, RECT{rc.right - size, rc.top + size, rc.right, rc.bottom - size}, argb);
}

bool drawImageSpec(HDC dc, const RECT& rc, const std::wstring& text) {
  ImageSpec imageDesc = parseImageSpec(text);
  if (imageDesc.empty()) return false;
  std::shared_ptr<CImage> img = UiResources::image(imageDesc.file);
  if (!img) return false;
  RECT dest = rc;
  if (imageDesc.hasDest) {
    RECT d = scaleRect(imageDesc.dest, UiResources::scale());
    dest = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
  }
  // The skin's source and corner numbers count pixels of the normal image; an enlarged twin has more.
  double k = img->sourceScale();
  RECT src = imageDesc.hasSource ? scaleRect(imageDesc.source, k) : RECT{0, 0, img->width(), img->height()};
  src.right = std::min<LONG>(src.right, img->width());
  src.bottom = std::min<LONG>(src.bottom, img->height());
  RECT c = scaleRect(imageDesc.corner, k);
  RECT cd = scaleRect(imageDesc.corner, UiResources::scale());  // corners on the display
  utility::UniqueMemoryDc mem(CreateCompatibleDC(dc));
  utility::SelectScope source(mem.get(), img->bitmap());
  BYTE fade = static_cast<BYTE>(imageDesc.fade);
  // Nine parts: the corners keep their size, the edges stretch one way, the middle both.
  LONG sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  LONG sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  LONG dx[4] = {dest.left, dest.left + cd.left, dest.right - cd.right, dest.right};
  LONG dy[4] = {dest.top, dest.top + cd.top, dest.bottom - cd.bottom, dest.bottom};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      blendPart(dc, mem.get(), RECT{dx[x], dy[y], dx[x + 1], dy[y + 1]}, RECT{sx[x], sy[y], sx[x + 1], sy[y + 1]},
                fade);
  return true;
}

std::wstring fallbackFace(HDC dc, const std::wstring& face, wchar_t ch) {
  static std::map<wchar_t, std::wstring> chosen;
  auto it = chosen.find(ch);
  if (it != chosen.end()) return it->second == face ? std::wstring() : it->second;
  std::wstring found;
  for (const FaceCoverage& f : installedFaces(dc))
    if (f.face != face && f.covers(ch) && faceHasGlyph(dc, f.face, ch)) { found = f.face; break; }
  chosen[ch] = found;
  return found;
}

std::vector<FaceRun> faceRuns(HDC dc, HFONT font, const std::wstring& text) {
  int saved = SaveDC(dc);
  std::vector<Piece> pieces;
  splitByCoverage(dc, text, font, 0, pieces);
  std::vector<FaceRun> out;
  for (const Piece& p : pieces) {
    SelectObject(dc, p.font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    out.push_back(FaceRun{p.text, face});
  }
  RestoreDC(dc, saved);
  return out;
}

int measureText(HDC dc, CPaintManagerUI* manager, const std::wstring& text, int font) {
  TextStyle style;
  style.font = font;
  style.markup = true;
  int saved = SaveDC(dc);
  int w = 0;
  for (const Piece& p : layoutPieces(dc, manager, text, style)) w += pieceWidth(dc, p);
  RestoreDC(dc, saved);
  return w;
}

int drawText(HDC dc, CPaintManagerUI* manager, const RECT& rc, const std::wstring& text, const TextStyle& style) {
  if (text.empty() || rc.right <= rc.left) return 0;
  int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  std::vector<Piece> words = splitWords(layoutPieces(dc, manager, text, style));
  for (Piece& p : words) p.width = pieceWidth(dc, p);
  SelectObject(dc, manager->getFont(style.font));
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  int lineH = tm.tmHeight;
  int maxW = rc.right - rc.left;
  // Lines of pieces.
  std::vector<std::vector<Piece>> lines(1);
  std::vector<int> widths(1, 0);
  for (const Piece& p : words) {
    bool breakHere = p.newline && style.multiline;
    if (!breakHere && style.multiline && widths.back() > 0 && widths.back() + p.width > maxW) breakHere = true;
    if (breakHere) { lines.emplace_back(); widths.push_back(0); }
    if (!p.text.empty()) { lines.back().push_back(p); widths.back() += p.width; }
  }
  // Words of one font and colour are drawn together, so that the system orders a line's
  // characters (right-to-left reading included) as one text.
  for (auto& line : lines) {
    std::vector<Piece> merged;
    for (const Piece& p : line) {
      if (!merged.empty() && merged.back().font == p.font && merged.back().color == p.color) {
        merged.back().text += p.text;
        merged.back().width += p.width;
      } else {
        merged.push_back(p);
      }
    }
    line.swap(merged);
  }
  int total = lineH * static_cast<int>(lines.size());
  int y = rc.top;
  if (style.align & kAlignVCenter) y = rc.top + (rc.bottom - rc.top - total) / 2;
  else if (style.align & kAlignBottom) y = rc.bottom - total;
  UINT options = ETO_CLIPPED | (style.rtl ? ETO_RTLREADING : 0);
  for (size_t li = 0; li < lines.size(); ++li, y += lineH) {
    int w = widths[li];
    int x = rc.left;
    if (style.align & kAlignCenter) x = rc.left + (maxW - w) / 2;
    else if (style.align & kAlignRight) x = rc.right - w;
    if (style.rtl) {  // pieces run from the right
      int right = x + w;
      for (const Piece& p : lines[li]) {
        SelectObject(dc, p.font);
        SetTextColor(dc, toColorRef(p.color));
        right -= p.width;
        ExtTextOutW(dc, right, y, options, &rc, p.text.c_str(), static_cast<UINT>(p.text.size()), nullptr);
      }
    } else {
      for (const Piece& p : lines[li]) {
        SelectObject(dc, p.font);
        SetTextColor(dc, toColorRef(p.color));
        ExtTextOutW(dc, x, y, options, &rc, p.text.c_str(), static_cast<UINT>(p.text.size()), nullptr);
        x += p.width;
      }
    }
  }
  RestoreDC(dc, saved);
  return total;
}

}  // namespace framework
