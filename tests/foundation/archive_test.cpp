#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"
#include "utility/archive.h"

using utility::SevenZipArchive;

namespace {

// A host path as Wine sees it (drive Z: maps the host's root).
std::wstring hostPath(const char* unixPath) {
  std::wstring p = L"Z:";
  for (const char* c = unixPath; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return p;
}

struct Resource {
  const void* data = nullptr;
  size_t size = 0;
};

Resource resource(int id) {
  Resource r;
  (void)utility::loadResource(id, L"ZIPRES", r.data, r.size);  // a failure leaves data null: tests check it
  return r;
}

}  // namespace

TEST(SkinArchive, AnEntryReadsBackFromMemory) {
  Resource skin = resource(129);
  ASSERT_NE(skin.data, nullptr);
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(skin.data, skin.size));
  auto names = archive.names();
  EXPECT_NE(std::find(names.begin(), names.end(), L"multi_language.tsv"), names.end());
  std::string got;
  ASSERT_TRUE(archive.read(L"multi_language.tsv", got));
  std::string source = testsupport::readFile(hostPath(ORVANE_SKIN_STAGE_DIR "/multi_language.tsv"));
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(got == source);
  std::string missing;
  EXPECT_FALSE(archive.read(L"no/such/entry.xml", missing));
}

TEST(FontArchive, UnpacksBothFontsAndOneRegisters) {
  Resource fonts = resource(130);
  ASSERT_NE(fonts.data, nullptr);
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(fonts.data, fonts.size));
  testsupport::TempDir dir;
  EXPECT_EQ(archive.extractAll(dir.path()), 2);
  std::string roboto = testsupport::readFile(dir.file(L"Roboto-Regular.otf"));
  std::string nanum = testsupport::readFile(dir.file(L"NanumGothicLight.otf"));
  // Byte for byte the staged (subset) faces the build packed.
  const std::string stagedRoboto = testsupport::readFile(hostPath(ORVANE_FONT_STAGE_DIR "/Roboto-Regular.otf"));
  const std::string stagedNanum = testsupport::readFile(hostPath(ORVANE_FONT_STAGE_DIR "/NanumGothicLight.otf"));
  ASSERT_FALSE(stagedRoboto.empty() || stagedNanum.empty());
  EXPECT_TRUE(roboto == stagedRoboto);
  EXPECT_TRUE(nanum == stagedNanum);
  // Entries read in any order, repeatedly, from the kept block.
  std::string r1, n1, r2;
  ASSERT_TRUE(archive.read(L"Roboto-Regular.otf", r1));
  ASSERT_TRUE(archive.read(L"nanumgothiclight.otf", n1));
  ASSERT_TRUE(archive.read(L"ROBOTO-REGULAR.OTF", r2));
  EXPECT_TRUE(r1 == roboto);
  EXPECT_TRUE(n1 == nanum);
  EXPECT_TRUE(r2 == roboto);
  // Extracting again overwrites.
  EXPECT_EQ(archive.extractAll(dir.path()), 2);
  std::wstring font = dir.file(L"Roboto-Regular.otf");
  EXPECT_EQ(AddFontResourceExW(font.c_str(), FR_PRIVATE, nullptr), 1);
  RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
}

namespace {
// Whether the file's last write time is still `t`.
bool writtenAt(const std::wstring& path, const FILETIME& t) {
  WIN32_FILE_ATTRIBUTE_DATA a = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
  return CompareFileTime(&a.ftLastWriteTime, &t) == 0;
}
bool setLastWrite(const std::wstring& path, FILETIME t) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = SetFileTime(h, nullptr, nullptr, &t) != 0;
  CloseHandle(h);
  return ok;
}
}  // namespace

// A later start keeps fonts that are already in place and rewrites one that differs in a byte, in
// length or is missing.
// Only the entries the filter accepts are written (names compared without case); the count is of
// those in place. The installer unpacks its language's face this way before the window exists.
TEST(FontArchive, ExtractChangedWithAFilterTouchesOnlyTheWantedEntries) {
  Resource fonts = resource(130);
  ASSERT_NE(fonts.data, nullptr);
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(fonts.data, fonts.size));
  testsupport::TempDir dir;
  const std::wstring roboto = dir.file(L"Roboto-Regular.otf"), nanum = dir.file(L"NanumGothicLight.otf");
  auto only = [](const wchar_t* wanted) {
    return [wanted](const std::wstring& name) { return SevenZipArchive::sameEntryName(name, wanted); };
  };
  EXPECT_EQ(archive.extractChanged(dir.path(), only(L"roboto-regular.OTF")), 1);
  EXPECT_FALSE(testsupport::readFile(roboto).empty());
  EXPECT_EQ(GetFileAttributesW(nanum.c_str()), INVALID_FILE_ATTRIBUTES) << "an unwanted entry was written";
  EXPECT_EQ(archive.extractChanged(dir.path(), only(L"no-such-face.otf")), 0);
  // The rest: everything but the face already there, which stays as it is.
  const FILETIME old = {0x12345678u, 0x01C00000u};
  ASSERT_TRUE(setLastWrite(roboto, old));
  EXPECT_EQ(archive.extractChanged(dir.path(), [](const std::wstring& name) {
              return !SevenZipArchive::sameEntryName(name, L"Roboto-Regular.otf");
            }),
            1);
  EXPECT_TRUE(writtenAt(roboto, old));
  std::string whole;
  ASSERT_TRUE(archive.read(L"NanumGothicLight.otf", whole));
  EXPECT_TRUE(testsupport::readFile(nanum) == whole);
  EXPECT_TRUE(SevenZipArchive::sameEntryName(L"fonts/A.otf", L"FONTS\\a.OTF"));
  EXPECT_FALSE(SevenZipArchive::sameEntryName(L"a.otf", L"a.ot"));
}

TEST(FontArchive, ExtractChangedKeepsIdenticalFilesOnly) {
  Resource fonts = resource(130);
  ASSERT_NE(fonts.data, nullptr);
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(fonts.data, fonts.size));
  testsupport::TempDir dir;
  EXPECT_EQ(archive.extractChanged(dir.path()), 2);  // nothing there yet: both written
  const std::wstring roboto = dir.file(L"Roboto-Regular.otf"), nanum = dir.file(L"NanumGothicLight.otf");
  const std::string robotoBytes = testsupport::readFile(roboto), nanumBytes = testsupport::readFile(nanum);
  ASSERT_FALSE(robotoBytes.empty());
  const FILETIME old = {0x12345678u, 0x01C00000u};  // a date long past
  ASSERT_TRUE(setLastWrite(roboto, old));
  ASSERT_TRUE(setLastWrite(nanum, old));

  EXPECT_EQ(archive.extractChanged(dir.path()), 2);
  EXPECT_TRUE(writtenAt(roboto, old)) << "an identical file was written again";
  EXPECT_TRUE(writtenAt(nanum, old));

  struct Case {
    const char* what;
    std::string bytes;  // what the file holds before; empty with `remove`
    bool remove;
  };
  std::string flipped = robotoBytes;
  flipped[flipped.size() / 2] ^= 0x01;
  const Case cases[] = {
      {"one byte differs", flipped, false},
      {"one byte short", robotoBytes.substr(0, robotoBytes.size() - 1), false},
      {"missing", std::string(), true},
  };
  for (const Case& c : cases) {
    if (c.remove) {
      ASSERT_TRUE(DeleteFileW(roboto.c_str())) << c.what;
    } else {
      ASSERT_TRUE(testsupport::writeFile(roboto, c.bytes)) << c.what;
    }
    EXPECT_EQ(archive.extractChanged(dir.path()), 2) << c.what;
    EXPECT_TRUE(testsupport::readFile(roboto) == robotoBytes) << c.what;
    EXPECT_TRUE(writtenAt(nanum, old)) << c.what;
  }
  EXPECT_TRUE(testsupport::readFile(nanum) == nanumBytes);
}

TEST(SevenZipArchive, RejectsDamagedAndEmptyInput) {
  Resource skin = resource(129);
  ASSERT_NE(skin.data, nullptr);
  std::string damaged(static_cast<const char*>(skin.data), skin.size);
  damaged[2] ^= 0x55;  // signature
  SevenZipArchive archive;
  EXPECT_FALSE(archive.open(damaged.data(), damaged.size()));
  EXPECT_TRUE(archive.names().empty());
  EXPECT_FALSE(archive.open(nullptr, 0));
  std::string truncated(static_cast<const char*>(skin.data), skin.size / 2);
  EXPECT_FALSE(archive.open(truncated.data(), truncated.size()));
}
