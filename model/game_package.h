// One game to download and install into the emulator after the installation.
#pragma once
#include <string>

struct GamePackage {
  std::wstring downloadUrl;
  std::wstring packageName;
  std::wstring gameName;
  std::wstring pictureUrl;
  std::wstring resolution;
  std::wstring gameId;
  std::wstring iconUrl;
  std::wstring obbUrl;
  bool fromAppStore = false;
  bool isXapk = false;
};
