// The installer's state and logic without the window; one per process.
#pragma once
#include <windows.h>

#include <string>

#include "config/language_tables.h"
#include "utility/dispatcher.h"

extern const wchar_t kSingleInstanceName[];

class DownloaderModel {
 public:
  static DownloaderModel* instance();
  // Destroys the process-wide model and clears the accessor's slot.
  static void destroyInstance();

  // Identity, languages and install path from the file name and command line.
  void init(const wchar_t* commandLine);
  // True when another installer runs (it has been told to show itself).
  bool popupExistPwnd();
  void shutdown();

  const std::wstring& openid() const { return openid_; }
  const std::wstring& uiLanguage() const { return uiLanguage_; }
  const std::wstring& uiLocale() const { return uiLocale_; }
  const std::wstring& fontFile() const { return profile_.fontFile; }
  const config::FontProfile& languageProfile() const { return profile_; }
  HINSTANCE instanceHandle() const { return instanceHandle_; }
  void setInstanceHandle(HINSTANCE h) { instanceHandle_ = h; }
  utility::OwnerKey ownerKey() const { return reinterpret_cast<utility::OwnerKey>(this); }

 private:
  DownloaderModel();
  ~DownloaderModel();

  HANDLE instanceMutex_ = nullptr;
  std::wstring openid_ = L"100";
  std::wstring uiLanguage_;
  std::wstring uiLocale_;
  config::FontProfile profile_;
  HINSTANCE instanceHandle_ = nullptr;
};
