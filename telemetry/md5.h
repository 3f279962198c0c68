// MD5 digests through the LZMA SDK.
#pragma once
#include <string>

namespace telemetry {

// Lower-case hexadecimal digest (32 characters); empty for empty input.
std::string md5Hex(const std::string& data);

}  // namespace telemetry
