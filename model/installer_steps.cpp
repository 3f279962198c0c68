/*
 * Builds the texts and decisions around the setup and the emulator's configuration. These cover
 * the setup's arguments, the process-ending command, the success rules of a setup run and the
 * channel id rewrite in the configuration JSON. They also cover the settings entries and the
 * shortcut and launch arguments. setupParameters and tokenCommandLine leave their out-parameter
 * untouched when they refuse.
 */
#include "model/installer_steps.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "model/identity.h"
#include "utility/codec.h"
#include "utility/json_text.h"

namespace install {

namespace {

bool isControl(wchar_t c) { return c < L' ' || c == 0x7F; }

bool hasQuoteOrControl(const std::wstring& s) {
  for (wchar_t c : s)
    if (c == L'"' || isControl(c)) return true;
  return false;
}

}  // namespace

bool setupParameters(const std::wstring& openid, const std::wstring& uiLanguage, const std::wstring& installPath,
                     const std::wstring& googleId, std::wstring& params) {
  if (!identity::isValidOpenid(openid)) return false;
  if (!uiLanguage.empty() && !identity::isValidLanguageCode(uiLanguage)) return false;
  if (!googleId.empty() && !identity::isValidGoogleId(googleId)) return false;
  // The path is written between quotes, so a quote or control character in it is refused rather
  // than escaped.
  if (hasQuoteOrControl(installPath)) return false;
  std::wstring p = L"-silence -downloader -openid=" + openid;
  if (!uiLanguage.empty()) p += L" -language=" + uiLanguage;
  p += L" -path=\"" + installPath + L"\"";
  if (!googleId.empty()) p += L" -googleid=" + googleId;
  // Assigned only after every check; with no language or Google id the result is -silence
  // -downloader -openid=X -path="D:\a\".
  params = p;
  return true;
}

const std::vector<std::wstring>& processesEndedBeforeSetup() {
  static const std::vector<std::wstring> names = {L"vuradaza.exe", L"zqmultiplayer.exe", L"zqmultiplayerex.exe",
                                                  L"bugreport.exe"};
  return names;
}

// /F forces the end, and /T includes the process's child tree.
std::wstring taskkillParameters(DWORD pid) { return L"/F /PID " + utility::decimalText(pid) + L" /T"; }

std::wstring taskkillProgram(const std::wstring& systemFolder) {
  std::wstring folder = systemFolder;
  // One trailing "\" is dropped so the join gives a single separator.
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder + L"\\taskkill.exe";
}

bool setupSucceeded(SetupRun run, DWORD exitCode, bool reportedError, bool reportedSuccess) {
  // A setup error message always means failure; otherwise exit code 0 or a success message is
  // enough.
  return run == SetupRun::kEnded && !reportedError && (exitCode == 0 || reportedSuccess);
}

bool setupFailedSilently(SetupRun run, DWORD exitCode, bool reportedError, bool reportedSuccess) {
  // Only a run that ended with a nonzero exit and sent no message either way; any other run state
  // is neither success nor silent failure.
  return run == SetupRun::kEnded && exitCode != 0 && !reportedError && !reportedSuccess;
}

ConfigRewrite rewriteChannelOpenId(const std::string& json, const std::wstring& channelOpenId, std::string& out,
                                   std::wstring& oldValue) {
  rapidjson::Document doc;
  // The writer below walks the document recursively: the nesting is limited.
  if (!utility::parseJsonLogged(json, doc, "install::rewriteChannelOpenId", __LINE__, L"dezarad.config",
                                utility::kMaxJsonDepth) ||
      !doc.IsObject()) {
    return ConfigRewrite::kNotObject;
  }
  auto it = doc.FindMember("channelOpenId");
  // oldValue is set only past this check, and out only on kWritten.
  if (it == doc.MemberEnd() || !it->value.IsString()) return ConfigRewrite::kNoChannelId;
  oldValue = utility::utf8ToWide(std::string(it->value.GetString(), it->value.GetStringLength()));
  std::string id = utility::toUtf8(channelOpenId);
  it->value.SetString(id.data(), static_cast<rapidjson::SizeType>(id.size()), doc.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  // Pretty-printed with a four-space indent; members keep the order of the parsed document.
  writer.SetIndent(' ', 4);
  doc.Accept(writer);
  out.assign(buffer.GetString(), buffer.GetSize());
  return ConfigRewrite::kWritten;
}

std::vector<SettingsEntry> settingsEntries(const LaunchSettings& s) {
  std::vector<SettingsEntry> entries;
  // An entry is produced only when its condition holds, so the list may be empty.
  if (!s.ad) entries.push_back({L"adshow", L"0", false});
  if (s.cleanModel) entries.push_back({L"cleanmodel", L"1", false});
  if (s.root == 0) entries.push_back({L"useroot", L"0", false});
  if (!s.runAppStore) entries.push_back({L"runappstore", L"0", false});
  if (!s.title.empty()) entries.push_back({L"title", s.title, true});
  if (!s.heapSize.empty()) entries.push_back({L"heapsize", s.heapSize, true});
  if (!s.qqLink.empty()) entries.push_back({L"qqlink", s.qqLink, false});
  if (!s.runApp.empty()) entries.push_back({L"runapp", s.runApp, false});
  return entries;
}

bool removesStartupEntry(const LaunchSettings& s) { return !s.ad || s.cleanModel; }

bool isSingleLineValue(const std::wstring& value) {
  for (wchar_t c : value)
    if (c == L'\r' || c == L'\n' || c == L'\0') return false;
  return true;
}

std::wstring shortcutArguments(const std::wstring& runApp) {
  // A space, quote or control character drops the app name and leaves "package=" alone, because
  // the arguments are not quoted.
  for (wchar_t c : runApp)
    if (c == L' ' || c == L'"' || isControl(c)) return L"package=";
  return L"package=" + runApp;
}

// True for version 6.2 and later: 6.1 gives false, 6.2 and 10.0 give true.
bool startsWithShellToken(unsigned major, unsigned minor) { return major > 6 || (major == 6 && minor >= 2); }

bool tokenCommandLine(const std::wstring& exe, const std::wstring& args, std::wstring& out) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  // out stays untouched when the quoted command exceeds kTokenCommandLineMax characters.
  if (cmd.size() > kTokenCommandLineMax) return false;
  out = cmd;
  return true;
}

bool isSafeRunArguments(const std::wstring& args) { return !hasQuoteOrControl(args); }

std::wstring packageRunArguments(const std::wstring& package) {
  if (package.empty()) return std::wstring();
  // "abc" gives "downloadpackage=abc|package=abc"; an empty package gives no arguments.
  return L"downloadpackage=" + package + L"|package=" + package;
}

}  // namespace install
