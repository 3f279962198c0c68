// Temporary files that an installer killed in the middle of a write leaves behind.
#pragma once
#include <string>
#include <vector>

namespace install {

// The patterns, relative to the install folder, of temporary files no later run continues: the
// data folder's ".tmp" files (data.ini, launch images, icons) and the configuration rewrite's
// "rpl*.tmp". The package's ".tmp" file is not among them: it is the partial file a download resumes.
std::vector<std::wstring> strayTemporaryPatterns();

// Removes every file matching the patterns inside `installFolder`; logs each one. Returns the
// number removed.
int removeStrayTemporaryFiles(const std::wstring& installFolder);

}  // namespace install
