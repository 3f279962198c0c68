/*
 * Captures a window's client area into a top-down 32-bit pixel buffer, either by asking the window
 * to paint into a memory bitmap or by copying the screen. It also saves a Shot as PNG, counts
 * pixels that differ from a background colour, and posts synthetic mouse and key messages. Both
 * captures share captureWith, which sizes the bitmap from the client rectangle and lets a callback
 * fill it.
 */
#include "support/window_shots.h"

#include <gtest/gtest.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "framework/controls.h"
#include "framework/window_impl_base.h"
#include "support.h"
#include "utility/ufile.h"
#include "utility/unique_resource.h"

namespace testsupport {

namespace {

// The window's client area as `draw` puts it into a 32-bit memory bitmap of the same size.
template <typename Draw>
Shot captureWith(HWND hwnd, Draw draw) {
  Shot s;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The client rectangle starts at 0,0, so right and bottom are the width and height; a zero-size
  // window returns a Shot with no pixels.
  s.w = rc.right;
  s.h = rc.bottom;
  if (s.w <= 0 || s.h <= 0) return s;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = s.w;
  // A negative height makes the DIB top-down, which matches the row order Shot::at uses.
  bi.bmiHeader.biHeight = -s.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  utility::WindowDc screen(nullptr);
  utility::UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
  utility::UniqueBitmap bmp(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  utility::SelectScope target(mem.get(), bmp.get());
  draw(mem.get(), screen.get(), s.w, s.h);
  // GDI may batch drawing, so it is flushed before the bits are read.
  GdiFlush();
  // The pixels are copied out because bits belongs to the DIB section, which is freed when bmp
  // goes out of scope.
  s.px.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + s.w * s.h);
  return s;
}

}  // namespace

Shot capture(HWND hwnd) {
  return captureWith(hwnd, [hwnd](HDC mem, HDC, int, int) {
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  });
}

Shot captureFromScreen(HWND hwnd) {
  return captureWith(hwnd, [hwnd](HDC mem, HDC screen, int w, int h) {
    // Paints synchronously, children included, so the screen shows the current state; anything
    // covering the window on screen ends up in the Shot as well.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  });
}

void savePng(const Shot& s, const std::wstring& folder, const std::wstring& name) {
  if (s.w <= 0 || s.h <= 0) return;
  std::wstring dir = exeFolder() + L"..\\test-artifacts\\" + folder + L"\\";
  if (!utility::ufile::makeDir(dir)) {
    ADD_FAILURE() << "cannot make the artifact folder";
    return;
  }
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  {
    std::vector<DWORD> opaque(s.px);
    // The top byte of a captured pixel is not alpha, so it is forced to opaque; with alpha 0 the
    // ARGB bitmap would be saved fully transparent.
    for (auto& p : opaque) p |= 0xFF000000;
    // The inner scope destroys this Bitmap before GdiplusShutdown runs.
    Gdiplus::Bitmap bmp(s.w, s.h, s.w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(opaque.data()));
    CLSID png;
    CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
    bmp.Save((dir + name + L".png").c_str(), &png, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
}

int ink(const Shot& s, RECT rc) {
  rc.left = std::max(0L, rc.left);
  rc.top = std::max(0L, rc.top);
  rc.right = std::min<LONG>(s.w, rc.right);
  rc.bottom = std::min<LONG>(s.h, rc.bottom);
  if (rc.right <= rc.left || rc.bottom <= rc.top) return 0;
  // The background is the first pixel of the clamped rectangle: {-5,-5,10,10} becomes {0,0,10,10},
  // and its 100 pixels are compared with the one at 0,0.
  DWORD bg = s.at(rc.left, rc.top);
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x)
      if (s.at(x, y) != bg) ++n;
  return n;
}

void click(HWND hwnd, POINT down, POINT up) {
  // The first move sets hover at the press point; the move that carries MK_LBUTTON lets a release
  // elsewhere act as a drag.
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(down.x, down.y));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
  PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(up.x, up.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
  pump(80);
}

void click(HWND hwnd, framework::CControlUI* control) { click(hwnd, centre(control), centre(control)); }

POINT centre(framework::CControlUI* c) {
  const RECT& r = c->getPos();
  // Integer midpoint: {10,20,30,41} gives {20,30}.
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void key(HWND hwnd, UINT vk) {
  PostMessageW(hwnd, WM_KEYDOWN, vk, 0);
  // 0xC0000000 sets the previous-state and transition bits that a real key-up message carries.
  PostMessageW(hwnd, WM_KEYUP, vk, 0xC0000000);
  pump(60);
}

}  // namespace testsupport
