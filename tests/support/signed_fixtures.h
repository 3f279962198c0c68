// The stand-in setup in the signature states the trust tests need, made from the build's fixtures
// (tests/fixtures/tests.cmake signs them with the TEST leaf or the foreign test key).
#pragma once
#include <string>

namespace testsupport {
namespace signing {

// SHA-256 thumbprints of tests/fixtures/signing/test-leaf.crt and other-leaf.crt.
extern const char kTestLeaf[];
extern const char kOtherLeaf[];

enum class Variant {
  kSigned,       // signed by the test leaf (the root is trusted in the test prefix)
  kUnsigned,     // never signed
  kOtherKey,     // signed by a self-made key nobody trusts
  kByteChanged,  // signed, then one byte of the code changed
  kStripped,     // signed, then the signature removed (directory entry cleared, table cut off)
  kAppended,     // signed, then one byte added after the signature
  kBlobDamaged,  // signed, then one byte of the signature value changed
};
const char* variantName(Variant v);

// The padded stand-in setup (more than 10 MiB) in the given state; empty when the fixture is missing.
std::string setupBytes(Variant v);

}  // namespace signing
}  // namespace testsupport
