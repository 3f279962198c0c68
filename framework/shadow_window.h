// The soft shadow around a skinned window. A per-pixel-alpha layered window hides its native child
// controls (the path edit), so the skinned window itself stays opaque and the shadow is a window of
// its own: layered, click-through, never active, right behind the window in z-order, following its
// place, size and visibility.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace framework {

class CShadowWindow {
 public:
  CShadowWindow() = default;
  ~CShadowWindow();
  CShadowWindow(const CShadowWindow&) = delete;
  CShadowWindow& operator=(const CShadowWindow&) = delete;

  // `imageSpec` is drawn (9-grid) over the window's rectangle grown by `margin` display pixels on
  // every side. False, and no shadow, when the image cannot be drawn or the margin is not positive.
  bool create(HWND target, const std::wstring& imageSpec, int margin);
  void destroy();
  // Follows the target: hidden while it is hidden or minimised, else right behind it.
  void sync();
  // Puts the shadow right behind the target again.
  void restack();
  // The next shown window after the target in z-order is the shadow.
  bool isRightBehind() const;
  HWND hwnd() const { return hwnd_; }
  HWND target() const { return target_; }
  int margin() const { return margin_; }

  // Whether a layered window's transparent pixels show what lies below: desktop composition is on,
  // or the display blends per-pixel alpha itself. Where neither holds (Wine on an X server without
  // a compositor) the shadow would be a black frame, so none is made.
  static bool perPixelAlphaComposited();
  // Tests answer the question themselves; empty puts the display's answer back.
  static void setCompositionCheck(std::function<bool()> check);

  // The shadow's pixels for a width x height window (margin included): premultiplied BGRA, top-down.
  static bool compose(const std::wstring& imageSpec, int width, int height, std::vector<DWORD>& pixels);

 private:
  bool paint(int width, int height, POINT at);

  HWND target_ = nullptr;
  HWND hwnd_ = nullptr;
  std::wstring spec_;
  int margin_ = 0;
  SIZE painted_ = {0, 0};
};

}  // namespace framework
