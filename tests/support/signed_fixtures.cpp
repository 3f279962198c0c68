/*
 * Builds setup program bytes in signing variants from fixture executables beside the test program:
 * two variants are read whole from their own files, the rest start from the padded signed fixture
 * and change it in one way each. A padded fixture under 8192 bytes or with headers that do not
 * parse gives an empty string.
 */
#include "support/signed_fixtures.h"

#include <cstdint>

#include "support.h"
#include "utility/authenticode.h"

namespace testsupport {
namespace signing {

const char kTestLeaf[] = "70c9c6b9ef00cf45f4145d58343bba8e67f3155fb98e85916800269f1d64e038";
const char kOtherLeaf[] = "1bf8210ef9ec6bc84d49cb3926e9e34bec616d05aaaf3d196b879aa89dcab07e";

const char* variantName(Variant v) {
  switch (v) {
    case Variant::kSigned: return "signed";
    case Variant::kUnsigned: return "unsigned";
    case Variant::kOtherKey: return "other_key";
    case Variant::kByteChanged: return "byte_changed";
    case Variant::kStripped: return "stripped";
    case Variant::kAppended: return "appended";
    case Variant::kBlobDamaged: return "blob_damaged";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

std::string setupBytes(Variant v) {
  const std::wstring bin = exeFolder();
  if (v == Variant::kUnsigned) return readFile(bin + L"fake_setup_unsigned.exe");
  if (v == Variant::kOtherKey) return readFile(bin + L"fake_setup_other.exe");
  std::string bytes = readFile(bin + L"fake_setup_padded.exe");
  if (bytes.size() < 8192) return std::string();
  utility::authenticode::PeLayout layout;
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  // Looks for the headers within the first 4096 bytes to find the security directory entry and the
  // certificate table offset.
  if (utility::authenticode::parsePeLayout(head, 4096, bytes.size(), layout) != utility::authenticode::PeParse::kOk)
    return std::string();
  switch (v) {
    case Variant::kByteChanged:
      bytes[0x1010] = static_cast<char>(bytes[0x1010] ^ 0x01);  // inside the code section
      break;
    case Variant::kStripped:
      // Zeroes the security entry's eight bytes, its offset and size, then cuts the file at the
      // table, leaving an image with no signature.
      for (int i = 0; i < 8; ++i) bytes[layout.securityEntryOffset + i] = 0;
      bytes.resize(layout.certTableOffset);
      break;
    case Variant::kAppended:
      // One extra byte at the end of the file.
      bytes += 'x';
      break;
    case Variant::kBlobDamaged:
      // The last bytes of the table are the end of the signer's signature value (less padding).
      bytes[bytes.size() - 12] = static_cast<char>(bytes[bytes.size() - 12] ^ 0x55);
      break;
    // kSigned keeps the padded fixture unchanged.
    default:
      break;
  }
  return bytes;
}

}  // namespace signing
}  // namespace testsupport
