// Owned Win32 resources that close themselves: kernel handles (null or INVALID_HANDLE_VALUE as "none"),
// registry keys, WinINet handles, GDI objects and device contexts, COM task memory and COM interface pointers.
//
//   utility::UniqueFileHandle file(CreateFileW(...));      // INVALID_HANDLE_VALUE when it failed
//   if (!file) return false;
//   utility::UniqueHKey key;
//   if (RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
//   utility::ComPtr<IFileDialog> dialog;
//   CoCreateInstance(..., dialog.putVoid());
//
// Every type is movable and not copyable (ComPtr copies with AddRef). put() closes what is held and hands
// out the address for a function that fills in a new resource.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <wininet.h>

#include <utility>

namespace utility {

// Traits: `type`, `none()` (the empty value) and `close(type)`; a value is held when it is neither null
// nor INVALID_HANDLE_VALUE-like as the traits decide through `isValid`.
template <class Traits>
class UniqueResource {
 public:
  using type = typename Traits::type;

  UniqueResource() = default;
  explicit UniqueResource(type value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  type get() const { return value_; }
  bool valid() const { return Traits::isValid(value_); }
  explicit operator bool() const { return valid(); }

  // Gives the resource up without closing it.
  [[nodiscard]] type release() {
    type v = value_;
    value_ = Traits::none();
    return v;
  }
  void reset(type value = Traits::none()) {
    if (valid()) Traits::close(value_);
    value_ = value;
  }
  type* put() {
    reset();
    return &value_;
  }

 private:
  type value_ = Traits::none();
};

namespace detail {

inline bool isKernelHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Threads, events, mutexes, processes: "none" is null.
struct NullHandleTraits {
  using type = HANDLE;
  static type none() { return nullptr; }
  static bool isValid(type h) { return isKernelHandle(h); }
  static void close(type h) { CloseHandle(h); }
};

// Files, devices, snapshots: "none" is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using type = HANDLE;
  static type none() { return INVALID_HANDLE_VALUE; }
  static bool isValid(type h) { return isKernelHandle(h); }
  static void close(type h) { CloseHandle(h); }
};

struct HKeyTraits {
  using type = HKEY;
  static type none() { return nullptr; }
  static bool isValid(type h) { return h != nullptr; }
  static void close(type h) { RegCloseKey(h); }
};

struct HInternetTraits {
  using type = HINTERNET;
  static type none() { return nullptr; }
  static bool isValid(type h) { return h != nullptr; }
  static void close(type h) { InternetCloseHandle(h); }
};

// Fonts, bitmaps, brushes, regions: DeleteObject. The object must not be selected into a DC any more
// when its owner lets it go (a SelectScope declared after the owner restores the DC first).
template <class T>
struct GdiObjectTraits {
  using type = T;
  static type none() { return nullptr; }
  static bool isValid(type h) { return h != nullptr; }
  static void close(type h) { DeleteObject(h); }
};

// A memory DC from CreateCompatibleDC: DeleteDC.
struct MemoryDcTraits {
  using type = HDC;
  static type none() { return nullptr; }
  static bool isValid(type h) { return h != nullptr; }
  static void close(type h) { DeleteDC(h); }
};

}  // namespace detail

using UniqueHandle = UniqueResource<detail::NullHandleTraits>;
using UniqueFileHandle = UniqueResource<detail::FileHandleTraits>;
using UniqueHKey = UniqueResource<detail::HKeyTraits>;
using UniqueHInternet = UniqueResource<detail::HInternetTraits>;
using UniqueFont = UniqueResource<detail::GdiObjectTraits<HFONT>>;
using UniqueBitmap = UniqueResource<detail::GdiObjectTraits<HBITMAP>>;
using UniqueBrush = UniqueResource<detail::GdiObjectTraits<HBRUSH>>;
using UniqueRegion = UniqueResource<detail::GdiObjectTraits<HRGN>>;
using UniqueMemoryDc = UniqueResource<detail::MemoryDcTraits>;

// A window's DC (the screen's for a null window) from GetDC, released on destruction.
//
//   utility::WindowDc screen(nullptr);
//   utility::UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// The DC of one WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class PaintDc {
 public:
  explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~PaintDc() {
    if (dc_) EndPaint(hwnd_, &ps_);
  }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  HDC get() const { return dc_; }
  const PAINTSTRUCT& paint() const { return ps_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_ = {};
  HDC dc_;
};

// Selects a pen, brush, font or bitmap into a DC and puts the one it replaced back at the end of the
// scope. Not for regions (SelectObject returns no handle for them). Declare it after the owner of the
// selected object, so that the DC lets the object go before the object is deleted.
//
//   utility::UniqueFont font(CreateFontIndirectW(&lf));
//   utility::SelectScope use(dc, font.get());
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {
    if (old_ == HGDI_ERROR) old_ = nullptr;
  }
  ~SelectScope() {
    if (old_) SelectObject(dc_, old_);
  }
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;
  // False when nothing was selected (no DC, no object, or the DC refused it).
  bool selected() const { return old_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Memory the system allocated with CoTaskMemAlloc (shell item lists, known-folder paths).
template <class T>
class CoTaskMemPtr {
 public:
  CoTaskMemPtr() = default;
  explicit CoTaskMemPtr(T p) : p_(p) {}
  ~CoTaskMemPtr() { reset(); }
  CoTaskMemPtr(const CoTaskMemPtr&) = delete;
  CoTaskMemPtr& operator=(const CoTaskMemPtr&) = delete;
  CoTaskMemPtr(CoTaskMemPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  CoTaskMemPtr& operator=(CoTaskMemPtr&& other) noexcept {
    if (this != &other) {
      reset();
      std::swap(p_, other.p_);
    }
    return *this;
  }

  T get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) CoTaskMemFree(const_cast<void*>(static_cast<const void*>(p_)));
    p_ = nullptr;
  }
  T* put() {
    reset();
    return &p_;
  }

 private:
  T p_ = nullptr;
};

// A COM interface pointer: Release on destruction, AddRef on copy.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

// COM initialised on the calling thread (apartment-threaded) for this object's lifetime; a thread that
// creates shell objects (links, dialogs) holds one.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace utility
