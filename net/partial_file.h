// Lengths of files on disk as the transports need them: the resume offset of a partial download
// and the size of a finished one (64-bit, so files beyond 2 GiB and 4 GiB are measured right).
#pragma once
#include <cstdint>
#include <string>

namespace net {

// Length of an existing file, or -1 when it is missing or cannot be opened for reading.
int64_t fileLength(const std::wstring& path);

// Resume offset of a partial download: the file's length, 0 when it is missing or unreadable.
int64_t partialFileLength(const std::wstring& path);

}  // namespace net
