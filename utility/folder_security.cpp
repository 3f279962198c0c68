/*
 * Rates and creates install folders by their security. readFacts turns one folder's owner, DACL
 * and reparse flag into FolderFacts, which judge rates. checkPath runs that rating along every
 * component from the drive root down. createProtected and createStaging create folders with the
 * kProtectedSddl descriptor and then apply it again through setSecurity, owner included.
 * protectedDescriptorFacts parses that same descriptor into FolderFacts so judge can rate it.
 * countOwnUserAsAdministrators sets a shared flag that readFacts and protectedDescriptorFacts
 * read.
 */
#include "utility/folder_security.h"

#include <atomic>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "utility/log.h"
#include "utility/unique_resource.h"

namespace utility {
namespace foldersec {

namespace {

// SYSTEM and Administrators full control, Users read and execute; protected from inheritance from
// above, inherited by files and folders below. Owner Administrators.
const wchar_t kProtectedSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// A null or invalid SID gives kOther. The well-known types are tested in table order; only then is
// the fixed SID string compared.
Principal principalOf(PSID sid) {
  if (!sid || !IsValidSid(sid)) return Principal::kOther;
  struct Known {
    WELL_KNOWN_SID_TYPE type;
    Principal who;
  };
  static const Known kKnown[] = {
      {WinLocalSystemSid, Principal::kSystem},         {WinBuiltinAdministratorsSid, Principal::kAdministrators},
      {WinBuiltinUsersSid, Principal::kUsers},         {WinAuthenticatedUserSid, Principal::kAuthenticatedUsers},
      {WinWorldSid, Principal::kEveryone},             {WinInteractiveSid, Principal::kInteractive},
  };
  for (const Known& k : kKnown) {
    if (IsWellKnownSid(sid, k.type)) return k.who;
  }
  PSID installer = nullptr;
  // The string is converted and freed on every call. If the conversion fails, the result falls
  // through to kOther.
  if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
    const bool same = EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    if (same) return Principal::kTrustedInstaller;
  }
  return Principal::kOther;
}

// Set by countOwnUserAsAdministrators. When on, an owner that is the process's own user counts as
// kAdministrators.
std::atomic<bool> g_ownUserAsAdministrators{false};

bool isOwnUser(PSID sid) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  DWORD size = 0;
  // This first call only learns the buffer size. A size of 0 means the token could not be queried.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid) != FALSE;
}

// Only these four groups make a write grant count against a folder. Grants to SYSTEM,
// Administrators, TrustedInstaller or kOther principals are not tested by judge.
bool isEverydayGroup(Principal p) {
  return p == Principal::kUsers || p == Principal::kAuthenticatedUsers || p == Principal::kEveryone ||
         p == Principal::kInteractive;
}

// PROTECTED_DACL_SECURITY_INFORMATION stops the parent's entries from being inherited. The
// descriptor's OICI entries still pass down to files and folders below.
bool setSecurity(const std::wstring& folder, bool withOwner) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedSddl, SDDL_REVISION_1, &sd, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  DWORD rc = SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                   what | (withOwner ? OWNER_SECURITY_INFORMATION : 0), withOwner ? owner : nullptr,
                                   nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS && withOwner) {
    // Taking ownership needs the Administrators group in the token; the DACL alone still protects.
    rc = SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr, dacl,
                               nullptr);
  }
  // Freed only after both calls, because `dacl` and `owner` point into `sd`.
  LocalFree(sd);
  // The Win32 result is placed in the last error so callers can log it through GetLastError.
  SetLastError(rc);
  return rc == ERROR_SUCCESS;
}

// "C:\a\b\" -> "C:\", "C:\a", "C:\a\b" (without closing separators; doubled ones collapse).
std::vector<std::wstring> components(const std::wstring& folder) {
  std::vector<std::wstring> out;
  // Anything without "X:" followed by a separator, such as a relative or UNC path, gives no
  // components.
  if (folder.size() < 3 || folder[1] != L':' || (folder[2] != L'\\' && folder[2] != L'/')) return out;
  std::wstring path = folder.substr(0, 3);
  out.push_back(path);
  size_t pos = 3;
  while (pos < folder.size()) {
    size_t next = folder.find_first_of(L"\\/", pos);
    if (next == std::wstring::npos) next = folder.size();
    // Skips the empty piece between doubled separators. Example: "C:\a\\b" gives "C:\", "C:\a",
    // "C:\a\b".
    if (next > pos) {
      // The root already ends in a backslash, so nothing is doubled after "C:\".
      if (path.back() != L'\\') path += L'\\';
      path += folder.substr(pos, next - pos);
      out.push_back(path);
    }
    pos = next + 1;
  }
  return out;
}

}  // namespace

const wchar_t* verdictText(Verdict v) {
  switch (v) {
    case Verdict::kTrusted: return L"trusted";
    case Verdict::kReparsePoint: return L"reparse point on the path";
    case Verdict::kUntrustedOwner: return L"owner is not SYSTEM, Administrators or TrustedInstaller";
    case Verdict::kWritableByUsers: return L"writable by everyday users";
    case Verdict::kUnreadable: return L"security unreadable";
  }
  // Reached only for a value outside the enum.
  return L"?";
}

void countOwnUserAsAdministrators(bool on) { g_ownUserAsAdministrators.store(on); }

Verdict judge(const FolderFacts& facts) {
  // The tests run in this order: the reparse point first, then the owner, then the DACL. A folder
  // failing several tests gets the earliest verdict.
  if (facts.reparsePoint) return Verdict::kReparsePoint;
  if (facts.owner != Principal::kSystem && facts.owner != Principal::kAdministrators &&
      facts.owner != Principal::kTrustedInstaller)
    return Verdict::kUntrustedOwner;
  // A null DACL grants everyone every access.
  if (facts.nullDacl) return Verdict::kWritableByUsers;
  for (const Ace& ace : facts.aces) {
    // Deny entries are not tested. Inherit-only entries do not apply to the folder itself.
    if (ace.allow && !ace.inheritOnly && isEverydayGroup(ace.who) && (ace.mask & kWriteRights) != 0)
      return Verdict::kWritableByUsers;
  }
  return Verdict::kTrusted;
}

bool readFacts(const std::wstring& folder, FolderFacts& facts) {
  // Reset first, so every false return leaves default facts.
  facts = FolderFacts();
  // BACKUP_SEMANTICS is needed to open a folder. OPEN_REPARSE_POINT opens a link itself rather
  // than its target.
  UniqueFileHandle h(CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  // If the information cannot be read, reparsePoint stays false.
  if (GetFileInformationByHandle(h.get(), &info))
    facts.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  facts.owner = principalOf(owner);
  // The token is read only when the flag is on and the owner is otherwise unknown.
  if (facts.owner == Principal::kOther && g_ownUserAsAdministrators.load() && owner && isOwnUser(owner))
    facts.owner = Principal::kAdministrators;
  facts.nullDacl = dacl == nullptr;
  if (dacl) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
      Ace ace;
      // Only plain allow and deny entries are kept; other entry types are skipped.
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        auto* a = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        ace.allow = true;
        ace.mask = a->Mask;
        ace.who = principalOf(reinterpret_cast<PSID>(&a->SidStart));
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        auto* a = reinterpret_cast<ACCESS_DENIED_ACE*>(header);
        ace.allow = false;
        ace.mask = a->Mask;
        ace.who = principalOf(reinterpret_cast<PSID>(&a->SidStart));
      } else {
        continue;
      }
      ace.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
      facts.aces.push_back(ace);
    }
  }
  LocalFree(sd);
  return true;
}

PathCheck checkPath(const std::wstring& folder) {
  // An empty `parts` returns with `where` set to the path and the other fields as PathCheck
  // initialises them.
  PathCheck out;
  const std::vector<std::wstring> parts = components(folder);
  if (parts.empty()) {
    out.where = folder;
    return out;
  }
  for (const std::wstring& part : parts) {
    DWORD attributes = GetFileAttributesW(part.c_str());
    // The walk stops at the first missing component, since nothing below it can exist.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      out.firstMissing = part;
      break;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      out.verdict = Verdict::kReparsePoint;
      out.where = part;
      return out;
    }
    // Each component opened without following a link: what is read is the component itself.
    FolderFacts facts;
    // The attribute test above follows the path by name. This open reads the component itself.
    // `part.size() > 3` skips the drive root.
    if (part.size() > 3 && readFacts(part, facts) && facts.reparsePoint) {
      out.verdict = Verdict::kReparsePoint;
      out.where = part;
      return out;
    }
  }
  // The existing ancestors passed only the reparse tests; judge is not run when part of the path
  // is missing.
  if (!out.firstMissing.empty()) {
    out.verdict = Verdict::kTrusted;  // made protected by the installer
    out.where = out.firstMissing;
    return out;
  }
  out.where = parts.back();
  FolderFacts facts;
  // Only the last component is rated by judge. A read failure gives kUnreadable.
  out.verdict = readFacts(parts.back(), facts) ? judge(facts) : Verdict::kUnreadable;
  return out;
}

// Replaces the DACL and its protection only; the owner stays.
bool applyProtectedDacl(const std::wstring& folder) { return setSecurity(folder, false); }

bool createProtected(const std::wstring& folder) {
  LOG_FUNCTION("utility::foldersec::createProtected");
  const std::vector<std::wstring> parts = components(folder);
  if (parts.empty()) return false;
  bool made = false;
  for (const std::wstring& part : parts) {
    // Existing components are left untouched.
    if (GetFileAttributesW(part.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, FALSE};
    // Only the first component created gets the explicit descriptor. Later ones get null
    // attributes and inherit the OICI entries of that protected parent. If the conversion fails,
    // the first one gets default security.
    if (!made && ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedSddl, SDDL_REVISION_1, &sd, nullptr))
      sa.lpSecurityDescriptor = sd;
    const bool ok = CreateDirectoryW(part.c_str(), made ? nullptr : &sa) != FALSE;
    // The error is captured before LocalFree, which could change the last error.
    const DWORD error = GetLastError();
    if (sd) LocalFree(sd);
    if (!ok) {
      LOGF(L"folder %s not created, error = %d", part.c_str(),
           static_cast<int>(error));
      SetLastError(error);
      return false;
    }
    if (!made) {
      // Set again explicitly: the owner (the creation may not take it) and the protection flag.
      if (!setSecurity(part, true))
        LOGF(L"protected DACL not set on %s, error = %d",
             part.c_str(), static_cast<int>(GetLastError()));
    }
    made = true;
  }
  // Success is judged by existence, so a path that already exists in full returns true without any
  // change.
  return GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool createStaging(std::wstring& folder) {
  LOG_FUNCTION("utility::foldersec::createStaging");
  wchar_t base[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return false;
  const std::wstring parent(base);
  const PathCheck parentCheck = checkPath(parent);
  // Only a reparse point or a missing folder refuses the parent; every other verdict is accepted.
  if (parentCheck.verdict == Verdict::kReparsePoint || !parentCheck.firstMissing.empty()) {
    LOGF(L"program data folder %s refused: %s", parent.c_str(),
         parentCheck.firstMissing.empty() ? verdictText(parentCheck.verdict) : L"missing");
    return false;
  }
  // At most eight random names are tried. Only a collision with an existing name leads to another
  // try.
  for (int attempt = 0; attempt < 8; ++attempt) {
    GUID id;
    if (FAILED(CoCreateGuid(&id))) return false;
    wchar_t name[64];
    // Uses 12 of the GUID's 16 bytes, which is 24 hex digits. With the 16-character prefix this
    // makes 40 characters, within the 64-character buffer.
    wsprintfW(name, L"\\orvane-staging-%08lx%04x%04x%02x%02x%02x%02x", static_cast<unsigned long>(id.Data1), id.Data2,
              id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3]);
    const std::wstring candidate = parent + name;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedSddl, SDDL_REVISION_1, &sd, nullptr))
      return false;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
    // A new name only: an existing folder of that name (planted) is never taken over.
    const bool ok = CreateDirectoryW(candidate.c_str(), &sa) != FALSE;
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (ok) {
      (void)setSecurity(candidate, true);
      folder = candidate;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Rates the descriptor itself, without any folder, through the same FolderFacts that judge reads.
FolderFacts protectedDescriptorFacts() {
  FolderFacts facts;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedSddl, SDDL_REVISION_1, &sd, nullptr)) {
    // Because nullDacl is tested before the entries, judge cannot give kTrusted for these facts.
    facts.nullDacl = true;
    return facts;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  facts.owner = principalOf(owner);
  if (facts.owner == Principal::kOther && g_ownUserAsAdministrators.load() && owner && isOwnUser(owner))
    facts.owner = Principal::kAdministrators;
  // A DACL without the protected flag is also marked null, so judge rejects a descriptor that
  // would inherit from above.
  facts.nullDacl = !present || dacl == nullptr || !(control & SE_DACL_PROTECTED);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    // Only allow entries are kept; deny entries are skipped.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* a = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    Ace ace;
    ace.mask = a->Mask;
    ace.who = principalOf(reinterpret_cast<PSID>(&a->SidStart));
    ace.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    // Inherited by both files and folders below, or it is not the descriptor asked for.
    if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      ace.inheritOnly = true;
    facts.aces.push_back(ace);
  }
  LocalFree(sd);
  return facts;
}

}  // namespace foldersec
}  // namespace utility
