// GDI drawing of the skin: images (alpha, 9-grid corners), colours, and text runs with
// markup, alignment, wrapping and glyphs borrowed from other installed faces.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "framework/markup.h"
#include "utility/unique_resource.h"

namespace framework {

class CPaintManagerUI;

// A top-down 32-bit DIB section of width x height, cleared to transparent black; null on failure.
utility::UniqueBitmap makeDib(HDC dc, int width, int height, void** bits);

void fillColor(HDC dc, const RECT& rc, DWORD argb);
void frameColor(HDC dc, const RECT& rc, DWORD argb, int size);
// Draws `imageDesc` into `rc` (dest is relative to rc); false when the image cannot be loaded.
bool drawImageSpec(HDC dc, const RECT& rc, const std::wstring& imageDesc);

struct TextStyle {
  unsigned align = 0;     // TextAlign bits
  bool multiline = false;
  bool markup = false;
  bool rtl = false;
  int font = -1;
  DWORD color = 0xFF000000;
};
// Draws text inside rc; returns the height used.
int drawText(HDC dc, CPaintManagerUI* manager, const RECT& rc, const std::wstring& text, const TextStyle& style);
// Width of one line of plain text in a font, with fallback faces for missing glyphs.
int measureText(HDC dc, CPaintManagerUI* manager, const std::wstring& text, int font);
// Face that has a glyph for `ch` among the installed ones (empty when none or `face` has it).
std::wstring fallbackFace(HDC dc, const std::wstring& face, wchar_t ch);

// A stretch of text drawn in one face.
struct FaceRun {
  std::wstring text;
  std::wstring face;  // the face GDI gives for the font (after substitution)
};
// How drawText splits plain `text` in `font` over faces: what the font's face lacks goes to an
// installed face that has it.
std::vector<FaceRun> faceRuns(HDC dc, HFONT font, const std::wstring& text);

}  // namespace framework
