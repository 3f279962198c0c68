/*
 * Keeps a layered, click-through popup behind a target window as its shadow. `create` tests that
 * the image spec draws and that per-pixel alpha will show, makes the window and points its user
 * data at this object, then calls `sync`. `sync` hides the shadow while the target is hidden or
 * minimised; otherwise it places the shadow behind the target, grown by the margin. It repaints
 * through `compose` and `paint` only when the size changes. When something else restacks the
 * shadow, `shadowProc` posts `kRestack`, and `restack` puts it back behind the target.
 */
#include "framework/shadow_window.h"

#include "framework/render.h"
#include "framework/ui_resources.h"
#include "utility/log.h"
#include "utility/unique_resource.h"

namespace framework {
namespace {

const wchar_t kShadowClass[] = L"OrvaneShadowWnd";
// Posted to the shadow itself: the target's showing and activation may restack the windows after
// the shadow was placed, so the shadow places itself once more when they are done.
const UINT kRestack = WM_APP + 1;

// Finds the object through the window's user data; after `destroy` that is null, so messages still
// queued do nothing.
LRESULT CALLBACK shadowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRestack) {
    auto* self = reinterpret_cast<CShadowWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) self->restack();
    return 0;
  }
  if (msg == WM_WINDOWPOSCHANGED) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    auto* self = reinterpret_cast<CShadowWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Restacked by someone else (the system raising a window it shows): back behind the target.
    // Its own placements name the target, so this cannot repeat itself.
    if (self && !(pos->flags & SWP_NOZORDER) && pos->hwndInsertAfter != self->target()) PostMessageW(hwnd, kRestack, 0, 0);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool registerClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  HINSTANCE inst = UiResources::instance();
  // Registers once per instance; the second reset clears what `GetClassInfoExW` wrote into `wc`.
  if (GetClassInfoExW(inst, kShadowClass, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = shadowProc;
  wc.hInstance = inst;
  wc.lpszClassName = kShadowClass;
  return RegisterClassExW(&wc) != 0;
}

std::function<bool()>& compositionCheck() {
  // Empty until a test sets it; `create` then asks `perPixelAlphaComposited` instead.
  static std::function<bool()>* check = new std::function<bool()>();
  return *check;
}

}  // namespace

bool CShadowWindow::perPixelAlphaComposited() {
  // dwmapi is looked up only here, when a box with a shadow opens.
  using IsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);
  wchar_t dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // A result of MAX_PATH or more means the buffer was too small, so the DLL is loaded only by its
  // full system path.
  if (n > 0 && n < MAX_PATH) {
    if (HMODULE dwm = LoadLibraryW((std::wstring(dir) + L"\\dwmapi.dll").c_str())) {
      auto isEnabled = reinterpret_cast<IsCompositionEnabledFn>(
          reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
      BOOL enabled = FALSE;
      bool composited = isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
      FreeLibrary(dwm);
      // The device check below also covers a missing dwmapi, a missing export, a failed call and
      // composition that is off.
      if (composited) return true;
    }
  }
  // Without desktop composition the display itself must blend per-pixel alpha.
  utility::WindowDc screen(nullptr);
  return screen && (GetDeviceCaps(screen.get(), SHADEBLENDCAPS) & SB_PIXEL_ALPHA) != 0;
}

void CShadowWindow::setCompositionCheck(std::function<bool()> check) { compositionCheck() = std::move(check); }

CShadowWindow::~CShadowWindow() { destroy(); }

bool CShadowWindow::compose(const std::wstring& imageSpec, int width, int height, std::vector<DWORD>& pixels) {
  pixels.clear();
  if (width <= 0 || height <= 0 || width > kMaxPixel || height > kMaxPixel) return false;
  // A fresh DIB from `makeDib` starts as transparent black, so untouched pixels stay clear.
  utility::UniqueMemoryDc mem(CreateCompatibleDC(nullptr));
  void* bits = nullptr;
  utility::UniqueBitmap bmp = makeDib(mem.get(), width, height, &bits);
  if (!bmp || !bits) return false;
  utility::SelectScope target(mem.get(), bmp.get());
  bool ok = drawImageSpec(mem.get(), RECT{0, 0, width, height}, imageSpec);
  // GDI may batch drawing; it is flushed before the DIB's bits are read.
  GdiFlush();
  if (ok) pixels.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + static_cast<size_t>(width) * height);
  return ok;
}

bool CShadowWindow::create(HWND target, const std::wstring& imageSpec, int margin) {
  LOG_FUNCTION("CShadowWindow::create");
  destroy();
  if (!target) return false;
  if (margin <= 0) {
    LOGF(L"shadow image %s without a shadow size, left out", imageSpec.c_str());
    return false;
  }
  std::vector<DWORD> probe;
  // A small test draw, for example 22x22 for a margin of 10: the margin on each side plus two
  // pixels in the middle.
  if (!compose(imageSpec, 2 * margin + 2, 2 * margin + 2, probe)) {
    LOGF(L"shadow image %s cannot be drawn, left out", imageSpec.c_str());
    return false;
  }
  const std::function<bool()>& check = compositionCheck();
  // A set check replaces the display query, so tests do not depend on the machine.
  if (!(check ? check() : perPixelAlphaComposited())) {
    // Its transparent pixels would show black: a black frame round the window, not a shadow.
    LOGF(L"shadow image %s left out: the display does not composite per-pixel alpha",
         imageSpec.c_str());
    return false;
  }
  if (!registerClass()) return false;
  // Owned by the target's owner (if any), so that it stays above that owner as the target does.
  hwnd_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass, L"",
                          WS_POPUP, 0, 0, 0, 0, GetWindow(target, GW_OWNER), nullptr, UiResources::instance(), nullptr);
  if (!hwnd_) {
    LOGF(L"shadow window not created, error = %d", static_cast<int>(GetLastError()));
    return false;
  }
  // Set before `sync` so that a `kRestack` posted from it finds this object.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  target_ = target;
  spec_ = imageSpec;
  margin_ = margin;
  // A zero size makes the first `sync` paint.
  painted_ = SIZE{0, 0};
  sync();
  return true;
}

void CShadowWindow::destroy() {
  if (hwnd_) {
    // Cleared first, so a `kRestack` still in the queue finds no object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  target_ = nullptr;
}

bool CShadowWindow::paint(int width, int height, POINT at) {
  std::vector<DWORD> pixels;
  if (!compose(spec_, width, height, pixels)) return false;
  utility::WindowDc screen(nullptr);
  utility::UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
  void* bits = nullptr;
  utility::UniqueBitmap bmp = makeDib(mem.get(), width, height, &bits);
  if (!bmp || !bits) return false;
  // The composed pixels are premultiplied, as `UpdateLayeredWindow` with `AC_SRC_ALPHA` and a
  // constant alpha of 255 expects.
  CopyMemory(bits, pixels.data(), pixels.size() * sizeof(DWORD));
  utility::SelectScope source(mem.get(), bmp.get());
  SIZE size = {width, height};
  POINT zero = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(hwnd_, screen.get(), &at, &size, mem.get(), &zero, 0, &blend, ULW_ALPHA) != FALSE;
}

void CShadowWindow::sync() {
  if (!hwnd_ || !target_) return;
  if (!IsWindow(target_) || !IsWindowVisible(target_) || IsIconic(target_)) {
    if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  RECT rc;
  GetWindowRect(target_, &rc);
  // A 400x300 target at (100,50) with margin 12 gives a 424x324 shadow at (88,38).
  int width = rc.right - rc.left + 2 * margin_, height = rc.bottom - rc.top + 2 * margin_;
  POINT at = {rc.left - margin_, rc.top - margin_};
  // A move alone only repositions the shadow. A failed paint leaves `painted_` unchanged, so the
  // next `sync` tries again.
  if (width != painted_.cx || height != painted_.cy) {
    if (!paint(width, height, at)) return;
    painted_ = SIZE{width, height};
  }
  bool wasShown = IsWindowVisible(hwnd_) != FALSE;
  // Right behind the target: inserted after it in z-order.
  SetWindowPos(hwnd_, target_, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOSIZE);
  // Showing the target may restack windows after this, so the shadow checks its place again once
  // those messages are handled.
  if (!wasShown) PostMessageW(hwnd_, kRestack, 0, 0);
}

bool CShadowWindow::isRightBehind() const {
  // Hidden windows between the target and the shadow do not count.
  HWND next = GetWindow(target_, GW_HWNDNEXT);
  while (next && next != hwnd_ && !IsWindowVisible(next)) next = GetWindow(next, GW_HWNDNEXT);
  return next == hwnd_;
}

void CShadowWindow::restack() {
  // Moves the shadow only when it is out of place. Its own move names the target, so `shadowProc`
  // posts nothing for it.
  if (hwnd_ && target_ && IsWindowVisible(hwnd_) && IsWindowVisible(target_) && !isRightBehind())
    SetWindowPos(hwnd_, target_, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace framework
