// What the package document says about the installed emulator's start-up.
#pragma once
#include <string>

struct LaunchSettings {
  std::wstring launchLandscape;  // image address, landscape ("launch_1920.jpg")
  std::wstring launchPortrait;   // image address, portrait ("launch_1080.jpg")
  std::wstring title;
  std::wstring runApp;           // app to start; also the "package=" argument of the extra shortcut
  std::wstring qqlink;
  std::wstring shortcutName;     // name of the extra desktop shortcut and of its icon file
  std::wstring shortcutUrl;      // address of that shortcut's icon
  std::wstring heapSize;
  bool ad = true;
  bool cleanModel = false;
  bool runAppStore = true;
  int root = -1;                 // 1 true, 0 false, -1 not given
};
