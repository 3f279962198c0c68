// Starts with the logged-on user's rights: the installer runs elevated, so everything it opens for
// the user (the emulator, web pages) is started with the desktop shell's token of its session
// instead, never with its own.
#pragma once
#include <functional>
#include <string>

namespace utility {
namespace unelevated {

// The start with a token duplicated from the shell (`shellPath` or `shellName`, see
// process::startWithShellToken): 0 started, -1 not (the last error tells why).
using TokenStart =
    std::function<int(const std::wstring& commandLine, const std::wstring& shellPath, const std::wstring& shellName)>;

// process::startWithShellToken in the program; tests record the command and the token's source.
// An empty function restores the system's.
void setTokenStartForTests(TokenStart start);
int startWithShellToken(const std::wstring& commandLine, const std::wstring& shellPath, const std::wstring& shellName);

// The session's desktop shell: the Windows folder's explorer.exe.
std::wstring shellPath();
std::wstring shellName();

// `"<system folder>\rundll32.exe" url.dll,FileProtocolHandler <address>`: the default handler of an
// http(s) address. False for anything else (isOpenableUrl) or a line over 1022 characters.
bool webPageCommandLine(const std::wstring& systemFolder, const std::wstring& address, std::wstring& out);

// Opens an http(s) address with the user's rights; false (logged) when it is no such address or the
// start with the shell's token failed. Never falls back to an elevated start.
bool openWebPage(const std::wstring& address);

}  // namespace unelevated
}  // namespace utility
