/*
 * Supplies the process-wide box environment and opens web addresses through it, refusing anything
 * that is not http(s).
 */
#include "ui/box_environment.h"

#include <windows.h>

#include "config/language_resources.h"
#include "utility/log.h"
#include "utility/process.h"

namespace msg {

// The model's readings stay empty here; only the handlers and the telemetry sinks are bound.
BoxEnvironment BoxEnvironment::defaults() {
  BoxEnvironment env;
  env.openAddress = [](const std::wstring& address) { utility::openUrl(address); };
  env.postQuit = [] { PostQuitMessage(0); };
  env.sinks = [] { return telemetry::EventSinks::process(); };
  return env;
}

BoxEnvironment& BoxEnvironment::current() {
  // Built once, on first use, from defaults.
  static BoxEnvironment env = defaults();
  return env;
}

bool openWebAddress(const std::wstring& address) {
  LOG_FUNCTION("msg::openWebAddress");
  if (!utility::isOpenableUrl(address)) {
    LOGF(L"not opened, not an http(s) address: [%s]", address.c_str());
    return false;
  }
  // Returns true for a valid address even when no handler is bound.
  if (BoxEnvironment::current().openAddress) BoxEnvironment::current().openAddress(address);
  return true;
}

std::wstring communityPageAddress(const std::wstring& serverLink, const std::wstring& languageLink) {
  LOG_FUNCTION("msg::communityPageAddress");
  if (!serverLink.empty()) {
    if (utility::isOpenableUrl(serverLink)) return serverLink;
    LOGF(L"server customer link ignored, not an http(s) address: [%s]",
         serverLink.c_str());
  }
  return languageLink;
}

bool openCommunityPage() {
  const BoxEnvironment& env = BoxEnvironment::current();
  std::wstring serverLink = env.customerServiceLink ? env.customerServiceLink() : std::wstring();
  std::wstring languageLink;
  config::LanguageTable::instance().lookup(L"customerLink", languageLink);
  return openWebAddress(communityPageAddress(serverLink, languageLink));
}

}  // namespace msg
