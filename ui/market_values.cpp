/*
 * Supplies the main window's MarketValues through one private subclass whose methods each forward
 * to the process-wide ConfigImp singleton or to the config language table and its text helpers.
 * system() returns a single function-local static instance, built on the first call and shared by
 * every caller. The instance keeps no state of its own, so each answer is read from the
 * configuration when it is asked and reflects any earlier setLanguage.
 */
#include "ui/market_values.h"

#include "config/config_imp.h"
#include "config/language_resources.h"

namespace mainwin {

namespace {

class SystemMarketValues : public MarketValues {
 public:
  std::wstring languageCode() override { return ConfigImp::instance()->getLanguage(); }
  void setLanguage(const std::wstring& language) override { ConfigImp::instance()->setLanguage(language); }
  std::wstring languageBundleName() override { return ConfigImp::instance()->getLanguageBundleName(); }
  bool readLanguageBundle(const std::function<bool(const std::wstring&, std::string&)>& read, const std::wstring& name,
                          std::wstring& bundle) override {
    return config::readLanguageBundle(read, name, bundle);
  }
  std::wstring tableText(const std::wstring& id) override { return config::LanguageTable::instance().text(id); }
  // Copies each table entry's locale and name into a LanguageChoice in the table's order; an empty
  // table gives an empty list.
  std::vector<LanguageChoice> languages() override {
    std::vector<LanguageChoice> list;
    for (const config::LanguageName& n : config::LanguageTable::instance().languageNames())
      list.push_back(LanguageChoice{n.locale, n.name});
    return list;
  }
  std::wstring fillText(const std::wstring& text, const std::vector<std::wstring>& args) override {
    return config::fillText(text, args);
  }
  std::wstring homeSiteHost() override { return ConfigImp::instance()->getHomeSiteHost(); }
  std::wstring homePage() override { return ConfigImp::instance()->getHomePage(); }
  std::wstring homePage2() override { return ConfigImp::instance()->getHomePage2(); }
  std::wstring licencePage() override { return ConfigImp::instance()->getLicencePage(); }
  InstallFolderNames folderNames() override {
    ConfigImp* config = ConfigImp::instance();
    return InstallFolderNames{config->getDefaultInstallSubfolder(), config->getPackageFolderName()};
  }
};

}  // namespace

MarketValues& MarketValues::system() {
  // Built once, on the first call; later calls return the same object.
  static SystemMarketValues values;
  return values;
}

}  // namespace mainwin
