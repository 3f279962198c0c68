// Plain parsers of the skin's attribute values and of the inline text markup.
// No window is needed for any of them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace framework {

// Every pixel number of a layout is kept inside this range; font sizes and
// progress values have bounds of their own.
constexpr int kMaxPixel = 16000;

// Integer with bounds; `fallback` when the text holds no number.
int parseInt(const std::wstring& text, int fallback, int low, int high);
// "l,t,r,b" (missing parts are 0, each part bounded to +-kMaxPixel).
RECT parseRect(const std::wstring& text);
// "w,h" or "x,y".
SIZE parseSize(const std::wstring& text);
// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB", "RRGGBB"; alpha ff when not given. False for other text.
bool parseColor(const std::wstring& text, DWORD& argb);
bool parseBool(const std::wstring& text);

// An image reference: a bare file name, or "file='a.png' dest='l,t,r,b' source='l,t,r,b'
// corner='l,t,r,b' fade='255'".
struct ImageSpec {
  std::wstring file;
  RECT dest = {0, 0, 0, 0};
  bool hasDest = false;
  RECT source = {0, 0, 0, 0};
  bool hasSource = false;
  RECT corner = {0, 0, 0, 0};
  int fade = 255;
  bool empty() const { return file.empty(); }
};
ImageSpec parseImageSpec(const std::wstring& text);

// Inline markup: "<u>" ... "</u>" underlines, "<c rrggbb>" or "<c #rrggbb>" ... "</c>" colours;
// "<<" is a literal "<"; every other character, other tags included, is literal text.
struct TextRun {
  std::wstring text;
  bool underline = false;
  bool hasColor = false;
  DWORD color = 0;  // 0xAARRGGBB
};
std::vector<TextRun> parseMarkup(const std::wstring& text);
// Text that shows exactly as given when put into a markup control.
std::wstring escapeMarkup(const std::wstring& text);
// The markup-free text of a markup string (for measuring and tests).
std::wstring plainText(const std::wstring& markup);

// Scales a 96-DPI pixel number to the display; rounds half away from zero.
int scalePixel(int value, double scale);
RECT scaleRect(const RECT& rc, double scale);

}  // namespace framework
