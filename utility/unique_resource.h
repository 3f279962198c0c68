// Owned Win32 resources that close themselves: kernel handles (null or INVALID_HANDLE_VALUE as "none"),
// registry keys, WinINet handles, COM task memory and COM interface pointers.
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

}  // namespace detail

using UniqueHandle = UniqueResource<detail::NullHandleTraits>;
using UniqueFileHandle = UniqueResource<detail::FileHandleTraits>;
using UniqueHKey = UniqueResource<detail::HKeyTraits>;
using UniqueHInternet = UniqueResource<detail::HInternetTraits>;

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
