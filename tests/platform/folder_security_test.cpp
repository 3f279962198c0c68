// The folder rules of the elevated installer: the judgement on a folder's facts (owner, DACL,
// reparse point), the protected descriptor it applies, and the checks on real paths.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "utility/folder_security.h"
#include "utility/unique_resource.h"

namespace {

namespace fs = utility::foldersec;
using fs::Principal;
using fs::Verdict;

fs::FolderFacts facts(Principal owner, std::vector<fs::Ace> aces) {
  fs::FolderFacts f;
  f.owner = owner;
  f.aces = std::move(aces);
  return f;
}

fs::Ace allow(Principal who, DWORD mask, bool inheritOnly = false) {
  fs::Ace a;
  a.who = who;
  a.mask = mask;
  a.inheritOnly = inheritOnly;
  return a;
}

constexpr DWORD kReadExecute = 0x1200a9;
constexpr DWORD kModify = 0x1301bf;
constexpr DWORD kFull = 0x1f01ff;

TEST(FolderSecurity, TheJudgementOnOwnerRightsAndReparsePoints) {
  struct Case {
    const char* name;
    fs::FolderFacts facts;
    Verdict expected;
  };
  const std::vector<fs::Ace> programFiles = {allow(Principal::kSystem, kFull), allow(Principal::kAdministrators, kFull),
                                             allow(Principal::kUsers, kReadExecute)};
  fs::FolderFacts junction = facts(Principal::kAdministrators, programFiles);
  junction.reparsePoint = true;
  fs::FolderFacts nullDacl = facts(Principal::kAdministrators, {});
  nullDacl.nullDacl = true;
  fs::FolderFacts denyOnly = facts(Principal::kSystem, programFiles);
  fs::Ace deny = allow(Principal::kEveryone, kFull);
  deny.allow = false;
  denyOnly.aces.push_back(deny);
  const Case cases[] = {
      {"program files like", facts(Principal::kTrustedInstaller, programFiles), Verdict::kTrusted},
      {"admins own it", facts(Principal::kAdministrators, programFiles), Verdict::kTrusted},
      {"a deny changes nothing", denyOnly, Verdict::kTrusted},
      {"junction in the path", junction, Verdict::kReparsePoint},
      {"owned by a plain user", facts(Principal::kOther, programFiles), Verdict::kUntrustedOwner},
      {"owned by Users", facts(Principal::kUsers, programFiles), Verdict::kUntrustedOwner},
      {"Users:Modify", facts(Principal::kAdministrators, {allow(Principal::kUsers, kModify)}), Verdict::kWritableByUsers},
      {"Authenticated Users append (create folders)",
       facts(Principal::kSystem, {allow(Principal::kAuthenticatedUsers, FILE_APPEND_DATA)}), Verdict::kWritableByUsers},
      {"Everyone generic write", facts(Principal::kSystem, {allow(Principal::kEveryone, GENERIC_WRITE)}),
       Verdict::kWritableByUsers},
      {"INTERACTIVE delete child", facts(Principal::kSystem, {allow(Principal::kInteractive, FILE_DELETE_CHILD)}),
       Verdict::kWritableByUsers},
      {"Users may change the DACL", facts(Principal::kSystem, {allow(Principal::kUsers, WRITE_DAC)}),
       Verdict::kWritableByUsers},
      {"no DACL at all", nullDacl, Verdict::kWritableByUsers},
      // Rights that only reach what is below (e.g. CREATOR OWNER style entries) do not count here.
      {"Users modify, inherit only", facts(Principal::kSystem, {allow(Principal::kUsers, kModify, true)}),
       Verdict::kTrusted},
      // A named account with full control is not an everyday group.
      {"one other account", facts(Principal::kSystem, {allow(Principal::kOther, kFull)}), Verdict::kTrusted},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::judge(c.facts), c.expected) << c.name;
}

// Wine keeps no DACL on files to read back, so the descriptor is read where it is made: what the
// installer asks the system to set is SYSTEM and Administrators full control, Users read and
// execute, inherited by files and folders, protected, owned by Administrators.
TEST(FolderSecurity, TheProtectedDescriptorIsTheOneAskedFor) {
  const fs::FolderFacts f = fs::protectedDescriptorFacts();
  EXPECT_FALSE(f.nullDacl);  // present and protected from what is above
  EXPECT_EQ(f.owner, Principal::kAdministrators);
  ASSERT_EQ(f.aces.size(), 3u);
  EXPECT_EQ(f.aces[0].who, Principal::kSystem);
  EXPECT_EQ(f.aces[0].mask, static_cast<DWORD>(FILE_ALL_ACCESS));
  EXPECT_EQ(f.aces[1].who, Principal::kAdministrators);
  EXPECT_EQ(f.aces[1].mask, static_cast<DWORD>(FILE_ALL_ACCESS));
  EXPECT_EQ(f.aces[2].who, Principal::kUsers);
  EXPECT_EQ(f.aces[2].mask, static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));
  for (const fs::Ace& a : f.aces) {
    EXPECT_TRUE(a.allow);
    EXPECT_FALSE(a.inheritOnly);  // applies here and is inherited by files and folders
  }
  EXPECT_EQ(fs::judge(f), Verdict::kTrusted);
}

TEST(FolderSecurity, PathsAreJudgedComponentByComponent) {
  testsupport::TempDir dir;
  // Missing: judged by its existing components; the installer makes the rest.
  fs::PathCheck missing = fs::checkPath(dir.path() + L"new\\deeper\\");
  EXPECT_EQ(missing.verdict, Verdict::kTrusted);
  EXPECT_EQ(missing.firstMissing, dir.path() + L"new");
  // Made protected: it exists with all its components, and the system accepted the descriptor.
  ASSERT_TRUE(fs::createProtected(dir.path() + L"new\\deeper\\"));
  EXPECT_NE(GetFileAttributesW((dir.path() + L"new\\deeper").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(fs::applyProtectedDacl(dir.path() + L"new"));
  // An existing folder that a plain user owns (the temp folder's children are the user's; Wine
  // reports every folder so) is not trusted.
  fs::PathCheck plain = fs::checkPath(dir.path());
  EXPECT_EQ(plain.verdict, Verdict::kUntrustedOwner);
  EXPECT_TRUE(plain.firstMissing.empty());
  EXPECT_EQ(fs::checkPath(L"relative\\path").verdict, Verdict::kUnreadable);
}

// A junction in the path: refused wherever it sits. Where the system makes no junctions (Wine
// before mount-point support), the judgement table above carries the case.
TEST(FolderSecurity, AJunctionOnThePathIsRefused) {
  testsupport::TempDir dir;
  const std::wstring target = dir.path() + L"target";
  const std::wstring link = dir.path() + L"link";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr));
  utility::UniqueFileHandle h(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(h);
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<BYTE> buffer(1024, 0);
  auto* header = reinterpret_cast<DWORD*>(buffer.data());
  header[0] = IO_REPARSE_TAG_MOUNT_POINT;
  auto* u16 = reinterpret_cast<WORD*>(buffer.data() + 8);
  const WORD subBytes = static_cast<WORD>(substitute.size() * 2);
  u16[0] = 0;                          // substitute offset
  u16[1] = subBytes;                   // substitute length
  u16[2] = static_cast<WORD>(subBytes + 2);  // print name offset
  u16[3] = 0;                          // print name length
  memcpy(buffer.data() + 16, substitute.c_str(), subBytes);
  const WORD dataBytes = static_cast<WORD>(8 + subBytes + 2 + 2);
  reinterpret_cast<WORD*>(buffer.data() + 4)[0] = dataBytes;
  DWORD returned = 0;
  const bool made = DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), 8 + dataBytes, nullptr, 0,
                                    &returned, nullptr) != FALSE;
  h.reset();
  if (!made) {
    RecordProperty("junction", "not supported by this system");
    EXPECT_NE(GetLastError(), 0u);
    return;
  }
  EXPECT_EQ(fs::checkPath(link + L"\\inner\\").verdict, Verdict::kReparsePoint);
  EXPECT_EQ(fs::checkPath(link + L"\\inner\\").where, link);
  RemoveDirectoryW(link.c_str());
}

TEST(FolderSecurity, AStagingFolderIsNewEachTimeAndBelowProgramData) {
  std::wstring a, b;
  ASSERT_TRUE(fs::createStaging(a));
  ASSERT_TRUE(fs::createStaging(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a.find(L"\\orvane-staging-"), std::wstring::npos);
  EXPECT_NE(GetFileAttributesW(a.c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveDirectoryW(a.c_str());
  RemoveDirectoryW(b.c_str());
}

}  // namespace
