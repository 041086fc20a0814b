/*
 * Checks conversions between wide, UTF-8, UTF-16 and platform strings, and the path, number, GUID
 * and file helpers, against fixed inputs. The tests share no fixture; what one changes outside
 * itself, the global locale, it puts back. Wide text holds one code point in each 32-bit unit, so
 * byte lengths passed to the UTF-16 helpers count four per wide character. Ill-formed text is
 * expected to give an empty result, or null where the result is a pointer, and not the part that
 * converted before the fault.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <locale>
#include <regex>
#include <string>

#include "support/CocoaHelper.h"
#include "TestHarness.h"

namespace {

// Gives the string's storage as it lies in memory, so that a failure message shows the exact units
// even where they form no valid text. On a little-endian machine L"A" comes out as 41 00 00 00.
std::string Bytes(const std::wstring& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

TEST(CocoaHelperTest, Utf8AndWideRoundTripAndInvalidUtf8IsEmpty) {
  // One character of each UTF-8 length, 1 + 2 + 3 + 4 bytes: four wide characters against ten
  // bytes.
  const std::wstring wide = L"a\u00e9\u4e2d\U0001F600";
  const std::string utf8 = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";
  EXPECT_EQ(convertWideCharStringToCppStdString(wide.c_str()), utf8);
  EXPECT_EQ(CocoaHelper::convertUtf8StringToCppStdWString(utf8.c_str()), wide);
  // A code point above U+FFFF must stay a single wide character; a count of 2 would mean it was
  // split into a surrogate pair.
  EXPECT_EQ(CocoaHelper::convertUtf8StringToCppStdWString("\xf0\x9f\x98\x80").size(), 1u);

  // In order: overlong forms of "/" in two and three bytes, an encoded surrogate (U+D800), a value
  // past U+10FFFF, a sequence cut short, a continuation byte with no lead, a byte UTF-8 does not
  // use, and a lead byte followed by a letter. The "ok" and "a" in front of two of them must be
  // lost too.
  for (const char* bad : {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xe2\x82",
                          "\x80", "\xff", "a\xc3(b"}) {
    EXPECT_EQ(CocoaHelper::convertUtf8StringToCppStdWString(bad), L"") << testing::PrintToString(bad);
  }
  EXPECT_EQ(CocoaHelper::convertUtf8StringToCppStdWString(nullptr), L"");
  EXPECT_EQ(convertWideCharStringToCppStdString(nullptr), "");
  // The valid "a" before the surrogate must not be returned alone: one bad unit empties the whole
  // result.
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(convertWideCharStringToCppStdString(surrogate), "");
  EXPECT_EQ(convertWideCharStringToCppStdString(beyond), "");
}

TEST(CocoaHelperTest, PlatformStringsKeepTextAndRefuseInvalidUtf32) {
  // Null text gives an empty string object, while invalid text further down gives a null one, so a
  // caller can tell the two apart.
  const NSStringRef empty = convertWideCharStringToNSString(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Length(), 0u);
  const NSStringRef text = convertWideCharStringToNSString(L"caf\u00e9 \U0001F600");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(convertNSStringToCppStdWString(text), L"caf\u00e9 \U0001F600");
  const wchar_t surrogate[] = {static_cast<wchar_t>(0xDC00), 0};
  EXPECT_EQ(convertWideCharStringToNSString(surrogate), nullptr);
  EXPECT_EQ(convertNSStringToCppStdWString(nullptr), L"");
}

TEST(CocoaHelperTest, Utf16ConversionsJoinAndSplitSurrogatePairs) {
  // The little-endian units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const unsigned char pair[] = {0x3D, 0xD8, 0x00, 0xDE};  // U+1F600
  // The helper takes UTF-16 through a wchar_t pointer, and its length counts bytes: 4 here is one
  // surrogate pair, not four characters. In the other direction 4 is one wide character.
  const auto* asWide = reinterpret_cast<const wchar_t*>(pair);
  EXPECT_EQ(CocoaHelper::convertUCS2LEToUCS4LE(asWide, 4), L"\U0001F600");
  EXPECT_EQ(CocoaHelper::convertUCS4LEToUCS2LE(L"\U0001F600", 4), std::string("\x3D\xD8\x00\xDE", 4));

  // The length, not a terminator, ends the text: 8 bytes are four units, and the zero unit in the
  // middle is kept. The expected strings need explicit lengths for the same reason.
  const unsigned char text[] = {'A', 0, 0xE9, 0, 0, 0, 'B', 0};  // "Aé", NUL, "B"
  EXPECT_EQ(CocoaHelper::convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(text), 8),
            std::wstring(L"A\u00e9\0B", 4));
  EXPECT_EQ(CocoaHelper::convertUCS4LEToUCS2LE(L"A\u00e9", 8), std::string("A\0\xE9\0", 4));

  // The length stands apart from the bytes so that a row can pass a negative one over a real
  // buffer. The strings are built with explicit sizes because several contain zero bytes.
  struct Bad {
    std::string bytes;
    long length;
  } bad[] = {
      {std::string("\x3D\xD8", 2), 2},                  // high surrogate alone
      {std::string("\x00\xDE\x41\x00", 4), 4},          // low surrogate first
      {std::string("\x3D\xD8\x41\x00", 4), 4},          // high then a letter
      {std::string("\x41\x00\x42", 3), 3},              // odd length
      {std::string("\x41\x00", 2), -2},                 // negative length
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(CocoaHelper::convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(b.bytes.data()), b.length),
              L"")
        << testing::PrintToString(b.bytes);
  }
  EXPECT_EQ(CocoaHelper::convertUCS2LEToUCS4LE(nullptr, 4), L"");
  const wchar_t lone[] = {static_cast<wchar_t>(0xD800)};
  EXPECT_EQ(CocoaHelper::convertUCS4LEToUCS2LE(lone, 4), "");
  // Six bytes are one and a half wide characters; the call is refused, not rounded down to "A".
  EXPECT_EQ(CocoaHelper::convertUCS4LEToUCS2LE(L"AB", 6), "");
  EXPECT_EQ(CocoaHelper::convertUCS4LEToUCS2LE(nullptr, 4), "");
}

TEST(CocoaHelperTest, PathParts) {
  // The extension starts after the last dot of the last path component. A dot in a directory
  // ("v1.2/readme") does not count, and a trailing slash is dropped first, so "/photos/album.set/"
  // splits into "album" and "set".
  struct Case {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* name;
  } cases[] = {
      {L"/photos/trip/IMG_01.JPG", L"JPG", L"IMG_01"},
      {L"/photos/archive.tar.gz", L"gz", L"archive.tar"},
      {L"/photos/v1.2/readme", L"", L"readme"},
      {L"/photos/trip/", L"", L"trip"},
      {L"/photos/album.set/", L"set", L"album"},
      {L"relative.png", L"png", L"relative"},
      {L"/photos/\u00e9t\u00e9.heic", L"heic", L"\u00e9t\u00e9"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CocoaHelper::getFileExtensionWithoutDot(c.path), c.extension) << Bytes(c.path);
    EXPECT_EQ(CocoaHelper::getFileNameWithoutExtension(c.path), c.name) << Bytes(c.path);
  }
  EXPECT_EQ(CocoaHelper::getFileExtensionWithoutDot(nullptr), L"");
  EXPECT_EQ(CocoaHelper::getFileNameWithoutExtension(nullptr), L"");
}

TEST(CocoaHelperTest, NumbersFromWideText) {
  // Leading space and a sign are accepted and reading stops at the first other character, so "+5
  // 6" is 5. Text without a number, and null, read as 0. Values out of range stop at the nearest
  // limit and do not wrap: 99999999999 gives INT_MAX.
  struct IntCase {
    const wchar_t* text;
    int value;
  } ints[] = {
      {L" 42abc", 42}, {L"abc", 0}, {L"-17", -17}, {L"+5 6", 5}, {L"", 0}, {nullptr, 0},
      {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN},
  };
  for (const IntCase& c : ints) EXPECT_EQ(CocoaHelper::_wtoi(c.text), c.value) << (c.text ? Bytes(c.text) : "null");
  // Nine billion does not fit in 32 bits, so a conversion that passed through int would show here.
  EXPECT_EQ(CocoaHelper::_wtoi64(L"-9000000000"), -9000000000LL);
  EXPECT_EQ(CocoaHelper::_wtoi64(L"\t123456789012x"), 123456789012LL);
  EXPECT_EQ(CocoaHelper::_wtoi64(nullptr), 0);
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(L"1.5e2"), 150.0f);
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(L"  -0.25x"), -0.25f);
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(L"x1"), 0.0f);
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(nullptr), 0.0f);
}

// A host that installs its user's locale as the global C++ one (a
// decimal comma in the decimal-comma run, cmake/CommaLocale.cmake) changes
// no number read.
TEST(CocoaHelperTest, NumbersReadAlikeUnderTheGlobalLocale) {
  // Only the variable's presence counts, not its value.
  if (!std::getenv("VX_TEST_PROCESS_LOCALE")) GTEST_SKIP() << "the decimal-comma run reads these";
  // The empty name selects the locale set in the environment. The checks below are EXPECTs, which
  // let the test run on after a failure and reach the line that puts the saved locale back.
  const std::locale saved = std::locale::global(std::locale(""));
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(L"2.8"), 2.8f);
  // The comma must end the number, leaving minus zero; a reader that followed a decimal-comma
  // locale would give -0.5.
  EXPECT_FLOAT_EQ(CocoaHelper::_wtof(L"-0,5"), -0.0f);
  // Where the dot groups thousands, a locale-aware reader could take this as 1234.
  EXPECT_EQ(CocoaHelper::_wtoi(L"1.234"), 1);
  std::locale::global(saved);
}

TEST(CocoaHelperTest, GuidsAreFreshCanonicalVersion4Texts) {
  const std::wstring a = CocoaHelper::createGUID();
  const std::wstring b = CocoaHelper::createGUID();
  // The fixed 4 is the version digit and [89AB] holds the variant bits. The match covers the whole
  // text, so braces or lower-case digits would fail it.
  const std::wregex form(L"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << Bytes(a);
  EXPECT_TRUE(std::regex_match(b, form)) << Bytes(b);
  EXPECT_NE(a, b);
}

TEST(CocoaHelperTest, FilesAndFileSystemText) {
  vxtest::TempDir dir;
  const std::string name = dir / "caf\xc3\xa9.txt";
  vxtest::WriteFile(name, "x");
  const std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(name.c_str());
  EXPECT_TRUE(fileExistsAtPath(wide.c_str()));
  EXPECT_FALSE(fileExistsAtPath((wide + L"-missing").c_str()));
  EXPECT_FALSE(fileExistsAtPath(nullptr));

  // The file-system form is the UTF-8 as given: "é" stays one precomposed character.
  MacUtil::Utf8 path(wide.c_str());
  ASSERT_NE(path.m_pszPath, nullptr);
  EXPECT_STREQ(path.m_pszPath, name.c_str());
  // The reverse of the case above: "e" followed by a combining accent stays two characters and is
  // not composed into one.
  EXPECT_STREQ(MacUtil::Utf8(L"e\u0301").m_pszPath, "e\xcc\x81");
  // Null input and text that cannot be encoded both leave a null path, which a caller has to test
  // for before using it.
  EXPECT_EQ(MacUtil::Utf8(nullptr).m_pszPath, nullptr);
  const wchar_t surrogate[] = {static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(MacUtil::Utf8(surrogate).m_pszPath, nullptr);
}

}  // namespace
