/*
 * Streams bytes through the C MD5 routines kept behind Md5Stream's private state: callers feed
 * blocks with update and read the digest once with finish. md5OfFile drives one stream over a
 * whole file, and isMd5Text and sameMd5 judge checksum text.
 */
#include "model/package_checksum.h"

#include <windows.h>

#include <cctype>
#include <vector>

extern "C" {
#include "Md5.h"
}

#include "utility/unique_resource.h"

namespace checksum {

struct Md5Stream::State {
  CMd5 ctx;
};

Md5Stream::Md5Stream() : state_(new State) { Md5_Init(&state_->ctx); }
Md5Stream::~Md5Stream() = default;

void Md5Stream::update(const void* data, size_t size) {
  if (size > 0) Md5_Update(&state_->ctx, static_cast<const Byte*>(data), size);
}

std::string Md5Stream::finish() {
  Byte digest[MD5_DIGEST_SIZE];
  Md5_Final(&state_->ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives its high nibble then its low one, so 0x3C becomes "3c" and 16 bytes make 32
  // characters.
  for (Byte b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool md5OfFile(const std::wstring& path, std::string& hex) { return md5OfFile(path, hex, nullptr); }

bool md5OfFile(const std::wstring& path, std::string& hex, const utility::CancelToken* cancel) {
  utility::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  Md5Stream md5;
  std::vector<char> block(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    // The token is checked before every read; a cancel or a read failure returns false and leaves
    // hex untouched.
    if ((cancel && cancel->cancelled()) || !ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    md5.update(block.data(), got);
  }
  if (ok) hex = md5.finish();
  return ok;
}

bool isMd5Text(const std::string& text) {
  if (text.size() != 32) return false;
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

bool sameMd5(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace checksum
