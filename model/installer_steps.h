// Decisions of the installation and of starting the emulator, as plain functions:
// command lines, the setup's outcome, the emulator's configuration and settings entries.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "model/launch_settings.h"

namespace install {

// ---- the setup -------------------------------------------------------------------------
// The setup's switches: "-silence -downloader -openid=<openid>", " -language=<ui language>" when
// not empty, " -path="<folder>"", " -googleid=<id>" when not empty. Values go in as they are; the
// folder keeps its closing backslash before the quote, which the setup relies on. False (and
// `params` untouched) when a value could add switches: an openid, language or google id outside
// their characters, or a folder holding a double quote or a control character.
bool setupParameters(const std::wstring& openid, const std::wstring& uiLanguage, const std::wstring& installPath,
                     const std::wstring& googleId, std::wstring& params);
// The error code a refused parameter set is reported with (ERROR_INVALID_PARAMETER).
constexpr DWORD kRefusedParametersError = 87;

// The emulator processes ended before the setup runs, in this order.
const std::vector<std::wstring>& processesEndedBeforeSetup();
// Taskkill's parameters for one process and its children.
std::wstring taskkillParameters(DWORD pid);
// The system's taskkill (never one found through the search path).
std::wstring taskkillProgram(const std::wstring& systemFolder);

// How the setup run ended.
enum class SetupRun {
  kEnded,          // ended within the limit; the exit code is valid
  kCreateFailed,   // not started (or refused); the code is the system error
  kTimeout,        // still running at the limit
  kWaitFailed,     // the wait failed
  kOther,          // any other wait result
  kStopped,        // the installer is shutting down; the setup keeps running
};
// Success: the setup ended in time, did not report an error, and either exited with 0 or
// reported success.
bool setupSucceeded(SetupRun run, DWORD exitCode, bool reportedError, bool reportedSuccess);
// True when the outcome still has to be reported as "other": the setup ended with a non-zero exit
// code and reported nothing itself.
bool setupFailedSilently(SetupRun run, DWORD exitCode, bool reportedError, bool reportedSuccess);

// ---- the emulator's configuration -------------------------------------------------------
enum class ConfigRewrite { kWritten, kNotObject, kNoChannelId };
// Replaces the string member "channelOpenId" of the JSON text, keeping every other member and
// their order; the result is laid out with 4-blank indentation. The member is never added.
ConfigRewrite rewriteChannelOpenId(const std::string& json, const std::wstring& channelOpenId, std::string& out,
                                   std::wstring& oldValue);

// ---- "data.ini" ----------------------------------------------------------------------------
struct SettingsEntry {
  std::wstring key;
  std::wstring value;
  bool ansiToUtf8 = false;  // written as UTF-8 bytes of the ANSI form (characters outside it are lost)
};
// Section "setting" entries for settings that differ from their defaults, in writing order.
std::vector<SettingsEntry> settingsEntries(const LaunchSettings& s);
// Whether the Run value "DEVezi" is deleted.
bool removesStartupEntry(const LaunchSettings& s);
// A profile value must stay on its line: no CR, LF or NUL.
bool isSingleLineValue(const std::wstring& value);

// ---- extra shortcut ----------------------------------------------------------------------------
// "package=" + the start-up app when it holds no blank, double quote or control character;
// otherwise "package=" alone.
std::wstring shortcutArguments(const std::wstring& runApp);

// ---- starting the emulator ------------------------------------------------------------------------
// Windows 8 and later ((major, minor) >= (6, 2)) start the emulator with the desktop shell's token.
bool startsWithShellToken(unsigned major, unsigned minor);
constexpr size_t kTokenCommandLineMax = 1022;
// `"exe" args` (the blank also for empty arguments); false when it would exceed 1022 characters.
bool tokenCommandLine(const std::wstring& exe, const std::wstring& args, std::wstring& out);
// The argument text itself when it holds no double quote or control character, else empty.
bool isSafeRunArguments(const std::wstring& args);
// "downloadpackage=P|package=P", or empty without a package.
std::wstring packageRunArguments(const std::wstring& package);

}  // namespace install
