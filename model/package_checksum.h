// MD5 of a downloaded package, computed while streaming, and the checksum text the version
// information carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "utility/cancel_token.h"

namespace checksum {

class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void update(const void* data, size_t size);
  // Lower-case hexadecimal digest (32 characters) of everything updated so far; ends the stream.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The MD5 of a file's contents, read in blocks; false when it cannot be read.
bool md5OfFile(const std::wstring& path, std::string& hex);
// The same, checking `cancel` between blocks (false once it is cancelled).
bool md5OfFile(const std::wstring& path, std::string& hex, const utility::CancelToken* cancel);
// True for exactly 32 hexadecimal digits (either case).
bool isMd5Text(const std::string& text);
// Case-insensitive comparison of two checksums.
bool sameMd5(const std::string& a, const std::string& b);

}  // namespace checksum
