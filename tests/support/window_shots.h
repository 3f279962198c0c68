// Helpers for tests with real skinned windows: the message pump, screenshots of a window's client
// area (saved as PNG under build/test-artifacts/), ink counting and posted mouse and keyboard input.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "support/message_pump.h"

namespace framework {
class CControlUI;
}

namespace testsupport {

struct Shot {
  int w = 0, h = 0;
  std::vector<DWORD> px;  // 0x00RRGGBB, top-down
  DWORD at(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

// The client area as the window paints it (WM_PRINTCLIENT).
Shot capture(HWND hwnd);
// The client area as it stands on the screen, native child windows (an edit) included; the window
// is repainted first.
Shot captureFromScreen(HWND hwnd);
// Saves under <build>/test-artifacts/<folder>/<name>.png.
void savePng(const Shot& s, const std::wstring& folder, const std::wstring& name);
// Pixels in rc that differ from the colour at the rectangle's first pixel.
int ink(const Shot& s, RECT rc);

// Posted press at `down`, release at `up` (client coordinates), then a short pump.
void click(HWND hwnd, POINT down, POINT up);
void click(HWND hwnd, framework::CControlUI* control);
POINT centre(framework::CControlUI* c);
// Posted key press and release, then a short pump.
void key(HWND hwnd, UINT vk);

}  // namespace testsupport
