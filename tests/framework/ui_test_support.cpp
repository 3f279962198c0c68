#include "ui_test_support.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "support.h"
#include "utility/ufile.h"

namespace uitest {

void TestWindow::notify(framework::TNotifyUI& msg) {
  events.emplace_back(msg.type, msg.sender ? msg.sender->getName() : std::wstring());
  if (msg.type == L"click" && msg.sender && msg.sender->getName() == L"closebtn") return;  // stays open for the test
  WindowImplBase::notify(msg);
}

int TestWindow::count(const std::wstring& type, const std::wstring& name) const {
  int n = 0;
  for (const auto& e : events) if (e.first == type && e.second == name) ++n;
  return n;
}

Shot capture(HWND hwnd) {
  Shot s;
  RECT rc;
  GetClientRect(hwnd, &rc);
  s.w = rc.right;
  s.h = rc.bottom;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = s.w;
  bi.bmiHeader.biHeight = -s.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  GdiFlush();
  s.px.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + s.w * s.h);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(bmp);
  return s;
}

void savePng(const Shot& s, const std::wstring& name) {
  std::wstring folder = testsupport::exeFolder() + L"..\\test-artifacts\\ui\\";
  (void)utility::ufile::makeDir(folder);  // an artifact only: a failed save does not fail the test
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  {
    std::vector<DWORD> opaque(s.px);
    for (auto& p : opaque) p |= 0xFF000000;
    Gdiplus::Bitmap bmp(s.w, s.h, s.w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(opaque.data()));
    CLSID png;
    CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
    bmp.Save((folder + name + L".png").c_str(), &png, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
}

namespace {
RECT clip(const Shot& s, RECT rc) {
  rc.left = std::max(0L, rc.left); rc.top = std::max(0L, rc.top);
  rc.right = std::min<LONG>(s.w, rc.right); rc.bottom = std::min<LONG>(s.h, rc.bottom);
  return rc;
}
}  // namespace

int ink(const Shot& s, RECT rc) {
  rc = clip(s, rc);
  if (rc.right <= rc.left || rc.bottom <= rc.top) return 0;
  DWORD bg = s.at(rc.left, rc.top);
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) if (s.at(x, y) != bg) ++n;
  return n;
}

std::pair<int, int> inkColumns(const Shot& s, RECT rc) {
  rc = clip(s, rc);
  std::pair<int, int> span{1, 0};
  if (rc.right <= rc.left || rc.bottom <= rc.top) return span;
  DWORD bg = s.at(rc.left, rc.top);
  bool any = false;
  for (int x = rc.left; x < rc.right; ++x)
    for (int y = rc.top; y < rc.bottom; ++y)
      if (s.at(x, y) != bg) {
        if (!any) span.first = x;
        any = true;
        span.second = x;
        break;
      }
  return span;
}

POINT centre(framework::CControlUI* c) {
  const RECT& r = c->getPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace uitest
