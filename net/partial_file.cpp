#include "net/partial_file.h"

#include <windows.h>

#include "utility/unique_resource.h"

namespace net {

int64_t fileLength(const std::wstring& path) {
  // Shared for readers and writers, so a file another handle is writing is still measured.
  utility::UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return -1;
  LARGE_INTEGER size;
  return GetFileSizeEx(h.get(), &size) ? size.QuadPart : -1;
}

int64_t partialFileLength(const std::wstring& path) {
  const int64_t length = fileLength(path);
  return length > 0 ? length : 0;
}

}  // namespace net
