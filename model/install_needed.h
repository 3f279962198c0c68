// Whether the chosen folder needs the installation or already holds the offered version: the
// comparison of the installed emulator's product version with the version document's "ver".
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace installcheck {

// Dotted decimal numbers ("9.0.7", "9.0.7.0") as their parts; none for an empty text, an empty
// part, a part that is not all digits or has more than 9 of them, or more than 8 parts.
std::optional<std::vector<unsigned long>> parseVersion(const std::wstring& text);

// Part by part, numerically; a missing part counts as 0 ("9.0" equals "9.0.0.0"). -1, 0 or 1.
int compareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

struct Facts {
  bool versionKnown = false;  // the version document was handled and gave the edition's "ver"
  bool installation = false;  // the folder holds "vms\" and the emulator's program
  std::wstring installed;     // the program's product version (empty: unreadable)
  std::wstring offered;       // the document's "ver"
};

// False only when an installation is there and its version, read and compared, is at least the
// offered one; true in every other case (nothing known, nothing installed, a version unreadable).
bool installNeeded(const Facts& facts);

}  // namespace installcheck
