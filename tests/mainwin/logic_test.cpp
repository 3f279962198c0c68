// The main window's rules without a window: progress texts and bars, the simulated install
// progress, per-language choices, the install pre-check and the install-folder rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/main_frame_text.h"
#include "ui/path_checks.h"

using namespace mainwin;

// Sizes under 1024 bytes print in B, sizes under 1 MiB print in KB, and larger sizes print in M.
// The unit is chosen from the byte count, not from the rounded figure. So 1048575 bytes, which is
// 1023.999 KB, prints as 1024KB and not as 1M. 36700160 and 545259520 bytes are exactly 35 and 520
// MiB.
TEST(MainFrameText, DownloadSizes) {
  struct Case {
    int64_t received, total;
    const wchar_t* expected;
  } cases[] = {
      {512, 1048576, L"512B<c 8a8a8c> / 1M</c>"},
      {1048576, 1048576, L"1M<c 8a8a8c> / 1M</c>"},
      {1048575, 2097152, L"1024KB<c 8a8a8c> / 2M</c>"},
      {1024, 1048576, L"1KB<c 8a8a8c> / 1M</c>"},
      {1023, 1048576, L"1023B<c 8a8a8c> / 1M</c>"},
      {36700160, 545259520, L"35M<c 8a8a8c> / 520M</c>"},
      // Sizes beyond 32 bits keep their value (a 5 GiB package).
      {4294967296LL, 5368709120LL, L"4096M<c 8a8a8c> / 5120M</c>"},
      // Nothing to show: either size zero or negative.
      {0, 1048576, L""},
      {512, 0, L""},
      {-1, 1048576, L""},
  };
  // Every row runs through one loop, so both sizes are streamed into the failure message to name
  // the row that failed.
  for (const Case& c : cases)
    EXPECT_EQ(formatDownloadSizes(c.received, c.total), c.expected) << c.received << " / " << c.total;
}

// Outside Arabic the percent is scaled by 63/100, the fraction is dropped and the result never
// goes below 3. So 10 gives 6, 50 gives 31.5 and then 31, and 100 gives 63, while 0, 1, 2 and 5
// all give the floor of 3. In Arabic, 0 stays 0 and 1 shows as 1.
TEST(MainFrameText, PercentBars) {
  struct Case {
    int percent;
    bool arabic;
    int bar;
  } cases[] = {
      {1, false, 3}, {1, true, 1}, {0, false, 3}, {0, true, 0}, {2, false, 3}, {5, false, 3},
      {10, false, 6}, {50, false, 31}, {100, false, 63}, {100, true, 63},
      // A server without a length gives percentages beyond 100; the bar stays within 0-100.
      {250, false, 100}, {-5, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(percentBarValue(c.percent, c.arabic), c.bar) << c.percent << " " << c.arabic;
  // A bar value taken from the sizes is only clamped into 3..100, so 40 passes through unchanged.
  EXPECT_EQ(sizesBarValue(1), 3);
  EXPECT_EQ(sizesBarValue(40), 40);
  EXPECT_EQ(sizesBarValue(400), 100);
  // Outside Arabic, the percent follows the label in parentheses.
  EXPECT_EQ(percentLabel(L"Downloading", 7, false), L"Downloading(7%)");
  EXPECT_EQ(percentLabel(L"Downloading", 7, true), L"Downloading(");
}

// Each step adds 3 up to 90 and then 1 up to 99, where the value stays. The first call shows the
// starting 3, the 30th shows 90 (3 × 30), the 31st shows 91 and the 39th shows 99. The six calls
// after that keep 99.
TEST(MainFrameText, FakeInstallProgressClimbsTo90ThenCreepsTo99) {
  int value = 3;
  std::vector<int> shown;
  // value is passed by reference, so each call carries the progress into the next one.
  for (int i = 0; i < 45; ++i) shown.push_back(fakeInstallStep(value));
  EXPECT_EQ(shown[0], 3);
  EXPECT_EQ(shown[1], 6);
  EXPECT_EQ(shown[29], 90);   // the 30th step
  EXPECT_EQ(shown[30], 91);
  EXPECT_EQ(shown[38], 99);
  for (size_t i = 38; i < shown.size(); ++i) EXPECT_EQ(shown[i], 99);
}

// Four codes share one image, four codes have an image of their own, and every other code falls
// back to the default, the empty code included. The result is a whole image attribute with a fixed
// destination rectangle, not a bare file name.
TEST(MainFrameText, CommunityImageByLanguage) {
  struct Case {
    const wchar_t* code;
    const wchar_t* file;
  } cases[] = {{L"tw", L"facebook.png"}, {L"vn", L"facebook.png"}, {L"th", L"facebook.png"},
               {L"es", L"facebook.png"}, {L"kr", L"never.png"},    {L"jp", L"twitter.png"},
               {L"ru", L"vk.png"},       {L"pt", L"customer.png"}, {L"de", L"discord.png"},
               {L"en", L"discord.png"},  {L"", L"discord.png"}};
  for (const Case& c : cases)
    EXPECT_EQ(communityImageFor(c.code), std::wstring(L"file='") + c.file + L"' dest='10,9,26,25'") << c.code;
}

TEST(MainFrameText, TitleAndBackground) {
  // An empty version leaves the name alone; otherwise one space joins the name and the version.
  EXPECT_EQ(titleWithVersion(L"Orvane", L""), L"Orvane");
  EXPECT_EQ(titleWithVersion(L"Orvane", L"9.0.1"), L"Orvane 9.0.1");
  // false is the 460-pixel start view and true is the 488-pixel custom-folder view, each with its
  // own background image.
  EXPECT_EQ(backgroundFor(false).height, 460);
  EXPECT_STREQ(backgroundFor(false).image, L"bg.png");
  EXPECT_EQ(backgroundFor(true).height, 488);
  EXPECT_STREQ(backgroundFor(true).image, L"bg488.png");
}

// The licence flag is checked first: when it is refused, it wins even over an invalid folder and
// zero space. The folder is checked next, then the space. 4096 MB is enough and 4095.99 MB is not.
// A true last argument lets 4095 through; the window test sets it by putting the program file in
// the folder.
TEST(PathChecks, InstallPrecheck) {
  EXPECT_EQ(precheckInstall(false, true, 50000, false), InstallPrecheck::ProtocolNotAccepted);
  EXPECT_EQ(precheckInstall(false, false, 0, false), InstallPrecheck::ProtocolNotAccepted);
  EXPECT_EQ(precheckInstall(true, false, 50000, true), InstallPrecheck::InvalidPath);
  EXPECT_EQ(precheckInstall(true, true, 4095.99, false), InstallPrecheck::DiskNotEnough);
  EXPECT_EQ(precheckInstall(true, true, 4095, true), InstallPrecheck::Ok);
  EXPECT_EQ(precheckInstall(true, true, 4096, false), InstallPrecheck::Ok);
}

// Slashes become backslashes, surrounding spaces are dropped and one trailing backslash is
// ensured. Doubled separators are removed in one pass over pairs, so two backslashes become one
// and three become two.
TEST(PathChecks, Normalize) {
  EXPECT_EQ(normalizeInstallPath(L"D:/Games/Orvane"), L"D:\\Games\\Orvane\\");
  EXPECT_EQ(normalizeInstallPath(L"D:\\\\Games\\\\\\Orvane\\"), L"D:\\Games\\\\Orvane\\");
  EXPECT_EQ(normalizeInstallPath(L"  D:\\Games  "), L"D:\\Games\\");
  EXPECT_EQ(normalizeInstallPath(L"D:\\Games\\"), L"D:\\Games\\");
}

TEST(PathChecks, CompleteInstallPathExamples) {
  // The first name is the folder pair appended to a plain folder. The second is the last part
  // alone. Which one is appended depends on the chosen folder's last part, as the rows show.
  InstallFolderNames names{L"Orvane\\Orvane9\\", L"Orvane9\\"};
  auto valid = [](const std::wstring&) { return true; };
  struct Case {
    const wchar_t* chosen;
    const wchar_t* expected;
  } cases[] = {
      {L"D:\\", L"D:\\Orvane\\Orvane9\\"},
      {L"D:\\Games", L"D:\\Games\\Orvane\\Orvane9\\"},
      {L"E:\\brisko", L"E:\\brisko\\Orvane9\\"},
      {L"E:\\Apps\\Orvane9", L"E:\\Apps\\Orvane9\\"},
      {L"E:\\BRISKO\\", L"E:\\BRISKO\\Orvane9\\"},
      {L"E:\\brisko\\x", L"E:\\brisko\\x\\Orvane\\Orvane9\\"},
      {L"E:\\Tools\\vuradaza", L"E:\\Tools\\vuradaza\\"},
      {L"d:", L"d:\\Orvane\\Orvane9\\"},
      {L"E:/Apps/Orvane9", L"E:\\Apps\\Orvane9\\"},
  };
  // A drive root or a plain folder gets the first name. A folder whose last part is brisko, in any
  // letter case, gets only the second name. A folder that already ends in the second name, or in
  // vuradaza, only gets the trailing backslash. A bare drive letter gets a backslash before the
  // names.
  for (const Case& c : cases) {
    // The second argument is the current install folder; a result equal to it yields no value,
    // meaning there is nothing to change.
    auto r = completeInstallPath(c.chosen, L"C:\\Orvane\\Orvane9\\", names, valid);
    ASSERT_TRUE(r.has_value()) << c.chosen;
    EXPECT_EQ(*r, c.expected) << c.chosen;
  }
  // The current folder: nothing to do.
  EXPECT_FALSE(completeInstallPath(L"C:\\Orvane\\Orvane9\\", L"C:\\Orvane\\Orvane9\\", names, valid).has_value());
  // An invalid folder is completed but not normalised.
  auto invalid = completeInstallPath(L"E:/bad|name", L"C:\\x\\", names, [](const std::wstring&) { return false; });
  // When the validator refuses the folder, the names are still appended after a backslash, but
  // normalising is skipped, so the forward slashes stay.
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(*invalid, L"E:/bad|name\\Orvane\\Orvane9\\");
}

TEST(PathChecks, DrivesAndSubFolders) {
  // Drive letters are compared without regard to case, and a string without the colon does not
  // count as a drive.
  EXPECT_TRUE(sameDrive(L"d:\\x", L"D:\\Orvane\\"));
  EXPECT_FALSE(sameDrive(L"E:\\x", L"D:\\x"));
  EXPECT_FALSE(sameDrive(L"E", L"E:\\"));
  const std::wstring folder = L"D:\\Orvane\\Orvane9\\";
  // The same folder counts even when written with forward slashes, another letter case or no
  // trailing backslash, and so does any sub folder. A parent folder or a folder on another drive
  // does not.
  EXPECT_TRUE(extendsInstallFolder(L"D:/Orvane/Orvane9", folder));
  EXPECT_TRUE(extendsInstallFolder(L"D:\\Orvane\\Orvane9\\sub", folder));
  EXPECT_TRUE(extendsInstallFolder(L"d:\\Orvane\\Orvane9\\", folder));
  EXPECT_FALSE(extendsInstallFolder(L"D:\\Orvane\\", folder));
  EXPECT_FALSE(extendsInstallFolder(L"E:\\Orvane\\Orvane9\\", folder));
}

TEST(PathChecks, Advice) {
  // The candidate is on a drive without TRIM, other than both the previous and the recommended
  // drive, and the recommended drive is an SSD. So the SSD question names both drive letters and
  // advises the recommended folder.
  PathAdviceInput in;
  in.candidate = L"E:\\";
  in.previous = L"D:\\Orvane\\Orvane9\\";
  in.recommended = L"D:\\Orvane\\Orvane9\\";
  in.recommendedIsSsd = true;
  in.candidateFreeMB = 100000;
  PathAdvice a = adviseOnPath(in);
  EXPECT_EQ(a.kind, PathAdviceKind::Ssd);
  EXPECT_EQ(a.candidateDrive, L"E");
  EXPECT_EQ(a.advisedDrive, L"D");
  EXPECT_EQ(a.advisedFolder, in.recommended);

  in.candidateHasTrim = true;  // the chosen drive is a solid-state drive itself
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::None);
  in.candidateHasTrim = false;
  in.askAboutSsd = false;  // "path_not": only the space is checked
  // 17408 MB is 17 × 1024, the space limit, so 0.1 MB less brings the space advice.
  in.candidateFreeMB = 17407.9;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::Space);
  in.candidateFreeMB = 17408.0;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::None);

  // The recommended drive never gets advice, whatever its space.
  in.askAboutSsd = true;
  // Drive letters are compared without case, so d: matches the recommended D:.
  in.candidate = L"d:\\Games";
  in.candidateFreeMB = 10;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::SameBestPath);

  // A second folder on the drive already chosen: no SSD question.
  in.candidate = L"E:\\Other";
  // e: is the candidate's drive E, compared without case.
  in.previous = L"e:\\Games\\Orvane\\Orvane9\\";
  in.candidateFreeMB = 100000;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::None);

  // A recommended hard disk: no SSD question either.
  in.previous = L"C:\\x\\";
  in.recommendedIsSsd = false;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::None);

  // No recommended folder: the previous one is advised.
  in.recommended.clear();
  // The candidate is on E and the previous folder on C. With no recommended folder, the advice
  // falls back to the previous folder, even though the recommended-SSD flag is now false.
  in.candidateHasTrim = false;
  a = adviseOnPath(in);
  EXPECT_EQ(a.kind, PathAdviceKind::Ssd);
  EXPECT_EQ(a.advisedDrive, L"C");
  EXPECT_EQ(a.advisedFolder, L"C:\\x\\");

  // Nothing to advise at all.
  in.previous.clear();
  // With neither a previous nor a recommended folder there is no advice, even with only 1 MB free.
  in.candidateFreeMB = 1;
  EXPECT_EQ(adviseOnPath(in).kind, PathAdviceKind::None);
}

