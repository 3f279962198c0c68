// Names of the emulator's programs and files inside its install folder. The emulator, its setup
// and its console tool are separate products; these are the names the installer relies on.
#pragma once

namespace emulator {

// The emulator: marks an existing installation, started at the end, ended before the setup runs
// and on "continue_install", target of the extra shortcut.
inline constexpr wchar_t kMainExe[] = L"vuradaza.exe";
// Ended before the setup runs and on "continue_install" while the emulator runs.
inline constexpr wchar_t kMultiPlayerExExe[] = L"zqmultiplayerex.exe";
// Ended before the setup runs.
inline constexpr wchar_t kMultiPlayerExe[] = L"zqmultiplayer.exe";
inline constexpr wchar_t kBugReportExe[] = L"bugreport.exe";
// Console tool: sets the resolution and installs game packages.
inline constexpr wchar_t kConsoleExe[] = L"vedozuzad.exe";

// Appended to the install folder: its existence marks an existing installation.
inline constexpr wchar_t kVmsFolder[] = L"\\vms\\";
// Appended to the install folder: JSON; only the string member "channelOpenId" is rewritten.
inline constexpr wchar_t kConfigFile[] = L"\\vms\\config\\dezarad.config";
inline constexpr char kChannelOpenIdMember[] = "channelOpenId";

// Folder (inside the install folder) of the files the installer writes for the emulator.
inline constexpr wchar_t kDataFolder[] = L"data\\";
inline constexpr wchar_t kSettingsFile[] = L"data.ini";  // section "setting"
inline constexpr wchar_t kSettingsSection[] = L"setting";
inline constexpr wchar_t kLaunchImageLandscape[] = L"launch_1920.jpg";
inline constexpr wchar_t kLaunchImagePortrait[] = L"launch_1080.jpg";

}  // namespace emulator
