// Whole-file reads and replacing a file's content in one step.
#pragma once
#include <string>

namespace utility {
namespace fileio {

// The file's bytes; false when it cannot be opened or read, or holds more than `maxBytes`
// (then the last error is ERROR_FILE_TOO_LARGE and `bytes` is left as it was).
bool readAll(const std::wstring& path, std::string& bytes, size_t maxBytes = static_cast<size_t>(-1));
// Replaces the file's content: a temporary file in the same folder is written, flushed and moved
// over the original (write-through). On any failure the failure is logged, the temporary file is
// removed and the original stays as it was.
bool replaceContents(const std::wstring& path, const std::string& bytes);

}  // namespace fileio
}  // namespace utility
