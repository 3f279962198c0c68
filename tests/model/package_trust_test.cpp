// The checks a program passes before the installer runs it: the signature table (signed by the test
// leaf runs; unsigned, foreign key, changed byte, stripped or damaged signature are refused), the
// signer list, the MD5, and the one held handle that keeps writers out until the start.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/package_checksum.h"
#include "model/package_trust.h"
#include "support.h"
#include "support/signed_fixtures.h"
#include "utility/authenticode.h"
#include "utility/process.h"

namespace {

using testsupport::signing::Variant;
using trust::Refusal;

// The allowed-signer list holding only the test leaf, used wherever a check must pass.
const std::vector<std::string> kTestSigners = {testsupport::signing::kTestLeaf};

// One signed-image variant and the refusal checkFile must give for it.
struct SignatureCase {
  Variant variant;
  Refusal expected;
};

class SignatureTable : public testing::TestWithParam<SignatureCase> {};

// Each variant is written at over 10 MiB (10485760 bytes) and checked against the test signer
// list. The refusal must match the row, and ok() must hold only for kNone. A passing file names
// the test leaf as its signer.
TEST_P(SignatureTable, OnlyThePackageSignedByAListedTrustedSignerPasses) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"Orvane.exe");
  const std::string bytes = testsupport::signing::setupBytes(GetParam().variant);
  ASSERT_GT(bytes.size(), 10485760u);
  ASSERT_TRUE(testsupport::writeFile(path, bytes));
  trust::CheckedFile checked = trust::checkFile(path, std::string(), kTestSigners);
  EXPECT_EQ(checked.refusal(), GetParam().expected)
      << trust::refusalText(checked.refusal()) << ": " << checked.detail();
  EXPECT_EQ(checked.ok(), GetParam().expected == Refusal::kNone);
  if (checked.ok()) {
    EXPECT_EQ(checked.signer(), testsupport::signing::kTestLeaf);
  }
  // The image digest alone (computed here, not by the system's provider): an image changed after
  // signing, a stripped or misplaced table never matches.
  const bool digestMatches =
      utility::authenticode::checkImageDigest(checked.handle()).status == utility::authenticode::Status::kTrusted;
  const Variant v = GetParam().variant;
  // The digest matches only for variants whose image bytes and table placement are untouched: the
  // signed file, the one signed by another key, and the one with a damaged signature blob.
  // checkFile refuses the last two on other grounds.
  EXPECT_EQ(digestMatches, v == Variant::kSigned || v == Variant::kOtherKey || v == Variant::kBlobDamaged);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SignatureTable,
    testing::Values(SignatureCase{Variant::kSigned, Refusal::kNone},
                    SignatureCase{Variant::kUnsigned, Refusal::kNotSigned},
                    SignatureCase{Variant::kOtherKey, Refusal::kUntrustedChain},
                    SignatureCase{Variant::kByteChanged, Refusal::kBadSignature},
                    SignatureCase{Variant::kStripped, Refusal::kNotSigned},
                    SignatureCase{Variant::kAppended, Refusal::kBadSignature},
                    SignatureCase{Variant::kBlobDamaged, Refusal::kBadSignature}),
    [](const testing::TestParamInfo<SignatureCase>& info) {
      return std::string(testsupport::signing::variantName(info.param.variant));
    });

// The file is signed by the test leaf. A list naming only another signer, or no signer, refuses it
// as not listed, and an uppercased test leaf still matches.
TEST(PackageTrust, ATrustedSignerOutsideTheListIsRefusedAndTheListIgnoresLetterCase) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"Orvane.exe");
  ASSERT_TRUE(testsupport::writeFile(path, testsupport::signing::setupBytes(Variant::kSigned)));
  EXPECT_EQ(trust::checkFile(path, "", {testsupport::signing::kOtherLeaf}).refusal(), Refusal::kSignerNotListed);
  EXPECT_EQ(trust::checkFile(path, "", {}).refusal(), Refusal::kSignerNotListed);
  std::string upper = testsupport::signing::kTestLeaf;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(trust::checkFile(path, "", {testsupport::signing::kOtherLeaf, upper}).refusal(), Refusal::kNone);
  // The compiled local profile lists the test leaf.
  EXPECT_EQ(trust::checkFile(path).refusal(), Refusal::kNone);
}

// The correct MD5 passes, and a wrong one gives kChecksum even though the signature is good.
TEST(PackageTrust, TheChecksumIsCheckedOnTheSameHandleBeforeTheSignature) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"Orvane.exe");
  ASSERT_TRUE(testsupport::writeFile(path, testsupport::signing::setupBytes(Variant::kSigned)));
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(path, md5));
  EXPECT_EQ(trust::checkFile(path, md5, kTestSigners).refusal(), Refusal::kNone);
  std::string wrong = md5;
  // Swapping the first hex digit between '0' and '1' makes the string certain to differ from the
  // real digest.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(trust::checkFile(path, wrong, kTestSigners).refusal(), Refusal::kChecksum);
  // Not a checksum: the signature alone decides.
  EXPECT_EQ(trust::checkFile(path, "abc", kTestSigners).refusal(), Refusal::kNone);
}

// After a passing check, the CheckedFile keeps the file open so that writing, deleting and
// renaming are refused. The path can still be used to start the program.
TEST(PackageTrust, WhileHeldNoWriterDeleterOrRenamerGetsInAndTheProgramStillStarts) {
  testsupport::TempDir dir;
  // The signed stand-in under the console tool's name exits 0 at once.
  const std::wstring path = dir.file(L"vedozuzad.exe");
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"fake_emulator.exe").c_str(), path.c_str(), FALSE));
  trust::CheckedFile checked = trust::checkFile(path, "", kTestSigners);
  ASSERT_TRUE(checked.ok()) << trust::refusalText(checked.refusal()) << ": " << checked.detail();

  // The writer offers every sharing flag, so its failure can come only from the held handle
  // refusing write sharing.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileExW(path.c_str(), dir.file(L"moved.exe").c_str(), MOVEFILE_REPLACE_EXISTING));
  // Readers are welcome: the system's loader is one.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  // The process is created from checked.path() while the handle is still held. Release comes only
  // once the process exists.
  utility::UniqueHandle process(utility::process::create(checked.path(), L"", false));
  ASSERT_TRUE(process) << GetLastError();
  checked.release();  // the process exists
  ASSERT_EQ(WaitForSingleObject(process.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at 1, so a 0 can only come from GetExitCodeProcess.
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u);
  // Let go: a writer gets in again.
  writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// checkFile cannot take a file while someone holds it for writing. It reports kUnreadable, just as
// it does for a file that does not exist.
TEST(PackageTrust, AFileSomeoneHoldsForWritingIsNotCheckedAtAll) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"Orvane.exe");
  ASSERT_TRUE(testsupport::writeFile(path, testsupport::signing::setupBytes(Variant::kSigned)));
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  trust::CheckedFile checked = trust::checkFile(path, "", kTestSigners);
  // The writer is closed only after the check returns, so the check ran while the writer was open.
  CloseHandle(writer);
  EXPECT_EQ(checked.refusal(), Refusal::kUnreadable);
  EXPECT_FALSE(checked.ok());
  EXPECT_EQ(trust::checkFile(dir.file(L"missing.exe"), "", kTestSigners).refusal(), Refusal::kUnreadable);
}

// The PE layout rules on hand-made headers: the table must end the file.
TEST(Authenticode, TheCertificateTableMustLieAfterTheHeadersAndEndTheFile) {
  // parsePeLayout reads the first 4096 bytes as headers and takes the full size to place the
  // certificate table, which must end exactly at the file's end.
  std::string bytes = testsupport::signing::setupBytes(Variant::kSigned);
  ASSERT_GT(bytes.size(), 4096u);
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  utility::authenticode::PeLayout layout;
  using utility::authenticode::PeParse;
  EXPECT_EQ(utility::authenticode::parsePeLayout(head, 4096, bytes.size(), layout), PeParse::kOk);
  EXPECT_EQ(static_cast<uint64_t>(layout.certTableOffset) + layout.certTableSize, bytes.size());
  // The digest skips the 4-byte checksum and the 8-byte security directory entry, giving three
  // ranges. The last range stops where the table begins.
  auto ranges = utility::authenticode::digestRanges(layout);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].second + 4, ranges[1].first);   // the checksum is left out
  EXPECT_EQ(ranges[1].second + 8, ranges[2].first);   // the security directory entry is left out
  EXPECT_EQ(ranges[2].second, layout.certTableOffset);
  // One byte more or fewer in the stated file size moves the table off the end, and the layout is
  // refused.
  EXPECT_EQ(utility::authenticode::parsePeLayout(head, 4096, bytes.size() + 1, layout), PeParse::kBadCertificateTable);
  EXPECT_EQ(utility::authenticode::parsePeLayout(head, 4096, bytes.size() - 1, layout), PeParse::kBadCertificateTable);
  // head points into bytes, so this write changes what the parser reads: the first byte no longer
  // starts a PE image.
  bytes[0] = 'X';
  EXPECT_EQ(utility::authenticode::parsePeLayout(head, 4096, bytes.size(), layout), PeParse::kNotPe);
  // Ten header bytes are too few for the parser to recognise a PE image.
  EXPECT_EQ(utility::authenticode::parsePeLayout(head, 10, bytes.size(), layout), PeParse::kNotPe);
}

}  // namespace
