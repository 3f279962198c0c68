// a11y_probe: the client side of Active Accessibility against another process's window, as a
// screen reader reads it.
//
//   a11y_probe tree <window class>           prints the accessible tree of the first visible
//                                             top-level window of that class
//   a11y_probe press <window class> <name>   the default action of the element with that name
//                                             (UTF-8), as a screen reader's "activate"
//   a11y_probe focus <window class>          the name of the element that has the keyboard
//                                             focus (get_accFocus), "-" when none
//
// Exit code 0 on success, 1 when the window or the element is not there or the call fails.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

#include "a11y/acc_client.h"

namespace {

HWND visibleWindow(const std::wstring& cls) {
  HWND hwnd = FindWindowW(cls.c_str(), nullptr);
  while (hwnd && !IsWindowVisible(hwnd)) hwnd = FindWindowExW(nullptr, hwnd, cls.c_str(), nullptr);
  return hwnd;
}

std::wstring wide(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: a11y_probe tree <class> | press <class> <name>\n");
    return 2;
  }
  CoInitialize(nullptr);
  std::string command = argv[1];
  HWND hwnd = visibleWindow(wide(argv[2]));
  int code = 1;
  if (!hwnd) {
    std::fprintf(stderr, "a11y_probe: no visible window of class %s\n", argv[2]);
  } else if (command == "tree") {
    accprobe::Element tree = accprobe::readWindow(hwnd);
    if (tree.role == 0) {
      std::fprintf(stderr, "a11y_probe: the window answers no accessible object\n");
    } else {
      std::fputs(accprobe::print(tree).c_str(), stdout);
      code = 0;
    }
  } else if (command == "focus") {
    std::wstring name = L"-";
    if (IAccessible* root = accprobe::clientOf(hwnd)) {
      VARIANT focus;
      VariantInit(&focus);
      if (root->get_accFocus(&focus) == S_OK && V_VT(&focus) == VT_DISPATCH && V_DISPATCH(&focus)) {
        IAccessible* acc = nullptr;
        if (SUCCEEDED(V_DISPATCH(&focus)->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&acc)))) {
          name = accprobe::read(acc).name;
          acc->Release();
        }
      }
      VariantClear(&focus);
      root->Release();
    }
    std::printf("%s\n", accprobe::utf8(name).c_str());
    code = 0;
  } else if (command == "press" && argc == 4) {
    HRESULT hr = accprobe::doDefaultAction(hwnd, 0, wide(argv[3]));
    if (FAILED(hr)) std::fprintf(stderr, "a11y_probe: default action of %s: 0x%08lx\n", argv[3], hr);
    else code = 0;
  } else {
    std::fprintf(stderr, "a11y_probe: unknown command\n");
    code = 2;
  }
  std::fflush(stdout);
  CoUninitialize();
  return code;
}
