/*
 * Checks the identity parsing on fixed inputs: how an executable path is cut to its base name, how
 * that name splits on underscores into type, language, openid, package and Google id, how a
 * pipe-separated command line becomes key/value pairs, which characters each field validator
 * accepts, and how a leading number is read. Parameterised tests take their cases from tables, so
 * adding a case means adding one more row.
 */
#include <gtest/gtest.h>

#include "model/identity.h"
#include "utility/ufile.h"

using namespace identity;

// The model takes its name from the executable path through ufile::fileName.
TEST(ExeBaseName, DropsFolderAndLastExtension) {
  // The second argument of fileName is false in every case. With it, the folder part is removed up
  // to the final separator and only the last extension is dropped.
  auto exeBaseName = [](const std::wstring& p) { return utility::ufile::fileName(p, false); };
  EXPECT_EQ(exeBaseName(L"C:\\dl\\orvane9_kr_1234_gclid.exe"), L"orvane9_kr_1234_gclid");
  // Only the last extension goes, so setup.tar.exe keeps its inner .tar.
  EXPECT_EQ(exeBaseName(L"C:/dl/setup.tar.exe"), L"setup.tar");
  EXPECT_EQ(exeBaseName(L"C:\\a/b\\name"), L"name");  // the last backslash wins
  // A path with no folder separator at all gives an empty name, not the bare file name.
  EXPECT_EQ(exeBaseName(L"nofolder.exe"), L"");
}

// One row of the file-name table: the input and every field parseFileName should fill. Fields that
// should stay unfilled are compared against empty strings.
struct NameCase {
  const wchar_t* name;
  bool present;
  const wchar_t* type;
  const wchar_t* language;
  const wchar_t* openid;
  const wchar_t* package;
  const wchar_t* googleId;
};

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, SplitIntoIdentity) {
  const NameCase& c = GetParam();
  // parseFileName takes the base name alone, without folder or extension, as exeBaseName above
  // would produce it.
  FileNameIdentity id = parseFileName(c.name);
  EXPECT_EQ(id.present, c.present);
  EXPECT_EQ(id.type, c.type);
  EXPECT_EQ(id.language, c.language);
  EXPECT_EQ(id.openid, c.openid);
  EXPECT_EQ(id.package, c.package);
  EXPECT_EQ(id.googleId, c.googleId);
}

// In these rows the first tokens give type and language. If the third token is digits (an empty
// token counts) it is the openid; otherwise it is the package and the next token is the openid.
// Tokens between the openid and the final token form the Google id, joined again with underscores,
// and the final token is dropped. For example, orvane64_ens_com.example.game_5678_ab_cd_x gives
// package com.example.game, openid 5678 and Google id ab_cd. Tokens are trimmed, letter case is
// kept, and neither setup nor a_b_c is present.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNames,
    testing::Values(
        NameCase{L"orvane9_kr_1234_gclid", true, L"orvane9", L"kr", L"1234", L"", L""},
        NameCase{L"orvane64_ens_com.example.game_5678_ab_cd_x", true, L"orvane64", L"ens", L"5678",
                 L"com.example.game", L"ab_cd"},
        NameCase{L"Orvane9_en_2500_x", true, L"Orvane9", L"en", L"2500", L"", L""},
        NameCase{L"setup", false, L"", L"", L"", L"", L""},
        NameCase{L"a_b_c", false, L"", L"", L"", L"", L""},
        NameCase{L"orvane9_en_77_gid_x", true, L"orvane9", L"en", L"77", L"", L"gid"},
        NameCase{L"orvane9_en_com.game_77_x", true, L"orvane9", L"en", L"77", L"com.game", L""},
        NameCase{L"orvane9_en__g1_g2_x", true, L"orvane9", L"en", L"", L"", L"g1_g2"},  // empty token 2 counts as digits
        NameCase{L" orvane4 _ ens _ 100 _x", true, L"orvane4", L"ens", L"100", L"", L""},
        NameCase{L"orvane9_en_1_", true, L"orvane9", L"en", L"1", L"", L""},  // trailing empty token kept
        NameCase{L"ORVANE64_EN_1_X", true, L"ORVANE64", L"EN", L"1", L"", L""}));

TEST(CommandLine, PairsWithTrimmingLowerCaseKeysAndQuotes) {
  // Pairs split on '|'; keys are trimmed and lower-cased (PACKAGE becomes package), values are
  // trimmed, and the quotes around the whole line are removed.
  CommandLineGame g = parseCommandLine(L"\"apkurl=https://dl.example/g.apk | PACKAGE = com.example.game |name=Example\"");
  EXPECT_TRUE(g.anyPair);
  EXPECT_EQ(g.apkurl, L"https://dl.example/g.apk");
  EXPECT_EQ(g.package, L"com.example.game");
  EXPECT_EQ(g.name, L"Example");
}

TEST(CommandLine, QuotesAreStrippedOnlyAboveFiveCharacters) {
  // "a=b" with its quotes is exactly five characters, so the quotes stay and the key becomes "a.
  // The eight-character "name=b" below loses its quotes.
  EXPECT_EQ(parseCommandLine(L"\"a=b\"").name, L"");
  EXPECT_EQ(parseCommandLine(L"\"name=b\"").name, L"b");
  CommandLineGame shortOne = parseCommandLine(L"\"n=1\"");  // 5 characters: quotes stay, key is "\"n"
  EXPECT_TRUE(shortOne.anyPair);
  EXPECT_EQ(shortOne.name, L"");
}

TEST(CommandLine, LaterKeysWinAndTokensWithoutEqualsOrKeyAreIgnored) {
  // Each value starts after the first '=', so name=b=c gives b=c and overwrites the earlier
  // name=a. junk has no '=' and =x has an empty key, so both are skipped.
  CommandLineGame g = parseCommandLine(L"name=a|junk|=x|name=b=c");
  EXPECT_TRUE(g.anyPair);
  EXPECT_EQ(g.name, L"b=c");
  EXPECT_FALSE(parseCommandLine(L"no pairs here").anyPair);
  EXPECT_FALSE(parseCommandLine(L"").anyPair);
  // Pairs with an empty key do not set anyPair, so input made only of them counts as having no
  // pairs.
  EXPECT_FALSE(parseCommandLine(L"=only|=values").anyPair);
}

struct FieldCase {
  bool (*check)(const std::wstring&);
  const wchar_t* value;
  bool valid;
};

class Fields : public testing::TestWithParam<FieldCase> {};

// The value is streamed so a failure names its row; the function pointer alone would not show
// which row failed.
TEST_P(Fields, KeepToTheirCharacters) { EXPECT_EQ(GetParam().check(GetParam().value), GetParam().valid) << GetParam().value; }

// Each validator gets accepted and rejected samples. The rejected ones contain spaces, quotes,
// path separators or dots, a digit in a language code, a non-web scheme or a scheme with no host.
INSTANTIATE_TEST_SUITE_P(
    Table, Fields,
    testing::Values(FieldCase{isValidOpenid, L"5678", true}, FieldCase{isValidOpenid, L"ab12", true},
                    FieldCase{isValidOpenid, L"", false}, FieldCase{isValidOpenid, L"12 -x", false},
                    FieldCase{isValidOpenid, L"1\"&calc", false}, FieldCase{isValidGoogleId, L"ab_cd-EF9", true},
                    FieldCase{isValidGoogleId, L"a b", false}, FieldCase{isValidGoogleId, L"a/..\\b", false},
                    FieldCase{isValidLanguageCode, L"ens", true}, FieldCase{isValidLanguageCode, L"e1", false},
                    FieldCase{isValidPackageName, L"com.example.game_2", true},
                    FieldCase{isValidPackageName, L"..\\..\\x", false}, FieldCase{isValidPackageName, L"a b", false},
                    FieldCase{isValidApkUrl, L"https://dl.example/g.apk", true},
                    FieldCase{isValidApkUrl, L"HTTP://dl.example/g.apk", true},
                    FieldCase{isValidApkUrl, L"file:///C:/Windows/x.apk", false},
                    FieldCase{isValidApkUrl, L"https://", false},
                    FieldCase{isValidApkUrl, L"https://a.example/x\" -evil", false},
                    FieldCase{isValidApkUrl, L"C:\\x.apk", false}));

// Parsing stops at the first non-digit, so 2001abc gives 2001. A string with no leading digit,
// including the empty one, gives 0.
TEST(LeadingNumber, ReadsLeadingDigitsOnly) {
  EXPECT_EQ(leadingNumber(L"2500"), 2500);
  EXPECT_EQ(leadingNumber(L"2001abc"), 2001);
  EXPECT_EQ(leadingNumber(L"abc"), 0);
  EXPECT_EQ(leadingNumber(L""), 0);
}
