/*
 * Computes an MD5 digest with the LZMA SDK's C routines and writes it in lower-case hex, two
 * digits per byte.
 */
#include "telemetry/md5.h"

extern "C" {
#include "Md5.h"
}

namespace telemetry {

std::string md5Hex(const std::string& data) {
  // Empty input returns empty text rather than the digest of zero bytes.
  if (data.empty()) return std::string();
  CMd5 ctx;
  Md5_Init(&ctx);
  Md5_Update(&ctx, reinterpret_cast<const Byte*>(data.data()), data.size());
  Byte digest[MD5_DIGEST_SIZE];
  Md5_Final(&ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (Byte b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace telemetry
