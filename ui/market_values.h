// What the main window reads of the market and the start-up language table: the language code, the
// home and licence pages, the install folder names, which transport won, the languages offered, the
// start-up texts and the language bundles. The window asks through this interface and never names the
// configuration; MarketValues::system() is the program's (the process configuration).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/path_checks.h"

namespace mainwin {

// A language the combo offers: its locale ("en_US") and its name ("English").
struct LanguageChoice {
  std::wstring locale;
  std::wstring name;
};

class MarketValues {
 public:
  virtual ~MarketValues() = default;

  // The market language's code ("en", "tw", "ar", ...) and the switch to another language.
  virtual std::wstring languageCode() = 0;
  virtual void setLanguage(const std::wstring& language) = 0;
  // The name of the language bundle of the current language, and reading it with `read`.
  virtual std::wstring languageBundleName() = 0;
  virtual bool readLanguageBundle(const std::function<bool(const std::wstring&, std::string&)>& read,
                                  const std::wstring& name, std::wstring& bundle) = 0;
  // The start-up language table: a text by id (a missing id is its own text), the languages offered,
  // and a text with its "%s" filled in order.
  virtual std::wstring tableText(const std::wstring& id) = 0;
  virtual std::vector<LanguageChoice> languages() = 0;
  virtual std::wstring fillText(const std::wstring& text, const std::vector<std::wstring>& args) = 0;

  virtual std::wstring homeSiteHost() = 0;
  virtual std::wstring homePage() = 0;
  virtual std::wstring homePage2() = 0;
  virtual std::wstring licencePage() = 0;
  virtual InstallFolderNames folderNames() = 0;
  // Which transport the package download uses now (what the cancel event carries).

  // The program's: the process configuration and language table.
  static MarketValues& system();
};

}  // namespace mainwin
