#include "framework/render.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "framework/controls.h"
#include "framework/paint_manager.h"
#include "framework/ui_resources.h"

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

int CALLBACK collectFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM lp) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(lp);
  std::wstring face = lf->lfFaceName;
  if (!face.empty() && face[0] != L'@' && std::find(names->begin(), names->end(), face) == names->end())
    names->push_back(face);
  return 1;
}

std::vector<std::pair<wchar_t, wchar_t>> readCoverage(HDC dc, const std::wstring& face) {
  std::vector<std::pair<wchar_t, wchar_t>> out;
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  DWORD size = GetFontUnicodeRanges(dc, nullptr);
  if (size) {
    std::vector<BYTE> buf(size);
    auto* gs = reinterpret_cast<GLYPHSET*>(buf.data());
    if (GetFontUnicodeRanges(dc, gs))
      for (DWORD i = 0; i < gs->cRanges; ++i)
        out.emplace_back(gs->ranges[i].wcLow, static_cast<wchar_t>(gs->ranges[i].wcLow + gs->ranges[i].cGlyphs - 1));
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return out;
}

const std::vector<FaceCoverage>& installedFaces(HDC dc) {
  static std::vector<FaceCoverage>* faces = nullptr;
  if (faces) return *faces;
  faces = new std::vector<FaceCoverage>();
  std::vector<std::wstring> names;
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &lf, collectFamily, reinterpret_cast<LPARAM>(&names), 0);
  // Faces with wide coverage are tried first.
  const wchar_t* preferred[] = {L"Tahoma", L"Microsoft Sans Serif", L"Arial", L"Segoe UI", L"DejaVu Sans",
                                L"Noto Sans", L"Liberation Sans", L"Arial Unicode MS"};
  std::stable_sort(names.begin(), names.end(), [&](const std::wstring& a, const std::wstring& b) {
    auto rank = [&](const std::wstring& n) {
      for (size_t i = 0; i < sizeof(preferred) / sizeof(preferred[0]); ++i) if (n == preferred[i]) return static_cast<int>(i);
      return 100;
    };
    return rank(a) < rank(b);
  });
  for (const auto& n : names) faces->push_back(FaceCoverage{n, readCoverage(dc, n)});
  return *faces;
}

HFONT faceVariant(HFONT base, const std::wstring& face) {
  static std::map<std::pair<HFONT, std::wstring>, HFONT> cache;
  auto key = std::make_pair(base, face);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LOGFONTW lf = {};
  GetObjectW(base, sizeof(lf), &lf);
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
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
    if (checked && !surrogate && glyphs[i] == 0xFFFF && ch > L' ') {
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

int pieceWidth(HDC dc, const Piece& p) {
  SelectObject(dc, p.font);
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
    HBRUSH b = CreateSolidBrush(toColorRef(argb));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    return;
  }
  // One premultiplied pixel stretched over the rectangle.
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return;
  BYTE* px = static_cast<BYTE*>(bits);
  px[0] = static_cast<BYTE>((argb & 0xFF) * alpha / 255);
  px[1] = static_cast<BYTE>(((argb >> 8) & 0xFF) * alpha / 255);
  px[2] = static_cast<BYTE>(((argb >> 16) & 0xFF) * alpha / 255);
  px[3] = alpha;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  blendPart(dc, mem, rc, RECT{0, 0, 1, 1}, 255);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
}

void frameColor(HDC dc, const RECT& rc, DWORD argb, int size) {
  fillColor(dc, RECT{rc.left, rc.top, rc.right, rc.top + size}, argb);
  fillColor(dc, RECT{rc.left, rc.bottom - size, rc.right, rc.bottom}, argb);
  fillColor(dc, RECT{rc.left, rc.top + size, rc.left + size, rc.bottom - size}, argb);
  fillColor(dc, RECT{rc.right - size, rc.top + size, rc.right, rc.bottom - size}, argb);
}

bool drawImageSpec(HDC dc, const RECT& rc, const std::wstring& text) {
  ImageSpec spec = parseImageSpec(text);
  if (spec.empty()) return false;
  std::shared_ptr<CImage> img = UiResources::image(spec.file);
  if (!img) return false;
  RECT dest = rc;
  if (spec.hasDest) {
    RECT d = scaleRect(spec.dest, UiResources::scale());
    dest = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
  }
  RECT src = spec.hasSource ? spec.source : RECT{0, 0, img->width(), img->height()};
  src.right = std::min<LONG>(src.right, img->width());
  src.bottom = std::min<LONG>(src.bottom, img->height());
  RECT c = spec.corner;
  RECT cd = scaleRect(c, UiResources::scale());  // corners on the display
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, img->bitmap());
  BYTE fade = static_cast<BYTE>(spec.fade);
  // Nine parts: the corners keep their size, the edges stretch one way, the middle both.
  LONG sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  LONG sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  LONG dx[4] = {dest.left, dest.left + cd.left, dest.right - cd.right, dest.right};
  LONG dy[4] = {dest.top, dest.top + cd.top, dest.bottom - cd.bottom, dest.bottom};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      blendPart(dc, mem, RECT{dx[x], dy[y], dx[x + 1], dy[y + 1]}, RECT{sx[x], sy[y], sx[x + 1], sy[y + 1]}, fade);
  SelectObject(mem, old);
  DeleteDC(mem);
  return true;
}

std::wstring fallbackFace(HDC dc, const std::wstring& face, wchar_t ch) {
  static std::map<wchar_t, std::wstring> chosen;
  auto it = chosen.find(ch);
  if (it != chosen.end()) return it->second == face ? std::wstring() : it->second;
  std::wstring found;
  for (const FaceCoverage& f : installedFaces(dc))
    if (f.face != face && f.covers(ch)) { found = f.face; break; }
  chosen[ch] = found;
  return found;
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
