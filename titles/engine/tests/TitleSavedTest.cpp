// Saved titles: the block, the round trip of a string's storage and the
// checked reader's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CJexTitle2.h"

namespace {

// Each Saver owns one title engine from construction to destruction, and copying is deleted so
// that no engine is released twice. The tests save a string from one engine into a byte block,
// load that block into another and compare the two through the getters. The block is a four-byte
// length followed by a property list archive, and loading writes to the target's current string.
// The second test feeds in damaged blocks and checks that the target's text survives each refusal.
struct Saver {
  Saver() : title(static_cast<CJex_Title2*>(VxNewTitleHost())) {}
  ~Saver() { VxReleaseTitleHost(title); }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // Saving takes two calls: a null buffer yields the size, then a buffer of that size is filled.
  // Both calls must report the same size, or the second could write past the vector.
  std::vector<uint8_t> Save() {
    INT size = -1;
    EXPECT_EQ(S_OK, title->SaveTitleToBuffer(nullptr, &size));
    std::vector<uint8_t> block(size_t(size), 0xEE);
    INT again = -1;
    EXPECT_EQ(S_OK, title->SaveTitleToBuffer(block.data(), &again));
    EXPECT_EQ(size, again);
    return block;
  }
  // The extra element takes the terminator, which the returned string leaves out. Units are
  // narrowed one by one to char16_t so that the result compares with u"" literals.
  std::u16string Text(INT s) {
    std::vector<wchar_t> out(size_t(title->GetCharacterCount(s)) + 1);
    title->GetStringText(s, out.data());
    return std::u16string(out.begin(), out.end() - 1);
  }
  // Passes no pixel buffer and keeps only the alpha; the -1 start value shows up if the call never
  // sets it.
  INT Alpha(INT s, float progress) {
    INT x, y, alpha = -1, w, h;
    title->GetCharBuffer(progress, s, 0, 1, TITLE_OBJECT_FACE, x, y, alpha, w, h, nullptr);
    return alpha;
  }
  CJex_Title2* title;
};

// Compares padding as well as fields, so it suits only records whose padding matches too.
template <class Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(TitleSavedTest, RoundTripOfAString) {
  Saver from;
  tagBorderAttr border{};
  from.title->GetCurrentBorderAttr(-1, 0, &border);
  const INT s = from.title->AddNewString(2.0f);
  from.title->InsertText(s, 0, const_cast<LPWSTR>(L"Hello"));
  // Read, change one field, then apply: the other border fields keep the string's own values.
  from.title->GetCurrentBorderAttr(s, 0, &border);
  border.enable = 0;
  from.title->SetUIBorderAttr(&border);
  from.title->ChangeToUIBorderAttr(s, 0, 0);
  tagPathAttr path{};
  path.pathPercent = 0.25f;
  from.title->AddPathKeyframe(s, 0.0f, &path);
  path.pathPercent = 1.0f;
  from.title->AddPathKeyframe(s, 1.0f, &path);
  const std::vector<uint8_t> block = from.Save();
  // The length, then the archive.
  ASSERT_GT(block.size(), 40u);
  // The length is little-endian and excludes its own four bytes, so a 1000-byte block says 996.
  // The top byte is widened first because shifting it as an int could reach the sign bit.
  const uint32_t length = block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24;
  EXPECT_EQ(block.size() - 4, length);
  EXPECT_EQ(0, std::memcmp(block.data() + 4, "bplist00", 8));
  EXPECT_EQ(block.size(), from.Save().size());

  // Three earlier strings put the target at index 3, so the load has to follow the current string.
  // The count staying at 4 shows that it replaces that string and adds none.
  Saver to;
  to.title->AddNewString(1.0f);
  to.title->AddNewString(1.0f);
  to.title->AddNewString(1.0f);
  const INT current = to.title->AddNewString(1.0f);  // 3
  tagFontStyle uiFont{};
  to.title->GetCurrentFontStyle(current, 0, &uiFont);
  // A height the archive does not hold, so a load that took the UI font would be noticed below.
  uiFont.height = 77;
  to.title->SetUIFontStyle(&uiFont);
  ASSERT_EQ(S_OK, to.title->LoadTitleFromBuffer(const_cast<PBYTE>(block.data())));
  EXPECT_EQ(4, to.title->GetStringCount());
  EXPECT_EQ(u"Hello", to.Text(current));
  auto same = [&](auto get) {
    decltype(get(from.title, s)) a = get(from.title, s), b = get(to.title, current);
    return SameBytes(a, b);
  };
  EXPECT_TRUE(same([](CJex_Title2* t, INT n) { tagFontStyle r{}; t->GetCurrentFontStyle(n, 0, &r); return r; }));
  EXPECT_TRUE(same([](CJex_Title2* t, INT n) { tagFaceAttr r{}; t->GetCurrentFaceAttr(n, 0, &r); return r; }));
  EXPECT_TRUE(same([](CJex_Title2* t, INT n) { tagBorderAttr r{}; t->GetCurrentBorderAttr(n, 0, &r); return r; }));
  EXPECT_TRUE(same([](CJex_Title2* t, INT n) { tagShadowAttr r{}; t->GetCurrentShadowAttr(n, 0, &r); return r; }));
  // (Padding carries no meaning: the character record's fields; the bytes
  // themselves come back whole, as the second save below shows.)
  tagCharAttr ca{}, cb{};
  from.title->GetCurrentCharAttr(s, 0, &ca);
  to.title->GetCurrentCharAttr(current, 0, &cb);
  EXPECT_EQ(ca.charWidthScale, cb.charWidthScale);
  EXPECT_EQ(ca.charSpacing, cb.charSpacing);
  EXPECT_EQ(ca.isKerning, cb.isKerning);
  EXPECT_TRUE(same([](CJex_Title2* t, INT n) { tagStringAttr r{}; t->GetCurrentStringAttr(n, &r); return r; }));
  EXPECT_TRUE(
      same([](CJex_Title2* t, INT n) { tagParagraphAttr r{}; t->GetCurrentParagraphAttr(n, 0, &r); return r; }));
  tagFontStyle loaded{};
  to.title->GetCurrentFontStyle(current, 0, &loaded);
  EXPECT_NE(77.0f, loaded.height);  // the archived font, not the UI one
  EXPECT_EQ(2, to.title->GetPathKeyframeCount(current));
  EXPECT_EQ(from.Alpha(s, 0.5f), to.Alpha(current, 0.5f));
  // Halfway between the keyframes' 0.25 and 1.0 is 0.625, and 0.625 x 255 = 159.375, cut to 159.
  // The fixed number also catches both engines being wrong alike.
  EXPECT_EQ(159, to.Alpha(current, 0.5f));
  // The same layout, the same pixels' box, the same scale.
  tagFloatRect a{}, b{};
  from.title->GetStringRect(s, &a);
  to.title->GetStringRect(current, &b);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  // Saved again unchanged: the same block.
  EXPECT_EQ(block, to.Save());

  // A fresh engine stores the string under -1.
  Saver fresh;
  ASSERT_EQ(S_OK, fresh.title->LoadTitleFromBuffer(const_cast<PBYTE>(block.data())));
  EXPECT_EQ(1, fresh.title->GetStringCount());
  EXPECT_EQ(u"Hello", fresh.Text(-1));
}

TEST(TitleSavedTest, DamagedBlocksChangeNothing) {
  Saver from;
  const INT s = from.title->AddNewString(1.0f);
  from.title->InsertText(s, 0, const_cast<LPWSTR>(L"AB"));
  const std::vector<uint8_t> good = from.Save();

  Saver empty;
  INT size = 0;
  EXPECT_EQ(E_FAIL, empty.title->SaveTitleToBuffer(nullptr, nullptr));
  const std::vector<uint8_t> nullRoot = empty.Save();  // no current string: an empty root

  // Takes the block by value, so the caller's copy stays intact; -1 becomes four 0xFF bytes.
  auto withLength = [](std::vector<uint8_t> b, int32_t l) {
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(uint32_t(l) >> (8 * i));
    return b;
  };
  // A record one byte short, a root of another class: rewritten archives.
  auto replaced = [&](const std::string& what, const std::string& with) {
    // Both names have the same length, so the archive's offsets and the length prefix still hold.
    // Only the first occurrence is overwritten.
    std::vector<uint8_t> b = good;
    auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
    EXPECT_NE(it, b.end()) << what;
    if (it != b.end()) std::copy(with.begin(), with.end(), it);
    return b;
  };
  // Loading receives a pointer without a size, so the buffer must really hold what the prefix
  // claims. For a 1000-byte block the prefix says 1060 and the vector grows to 1064, leaving the
  // zero tail as the only damage.
  std::vector<uint8_t> longer = withLength(good, int32_t(good.size()) + 60);
  longer.resize(good.size() + 64, 0);
  // Cuts into the trailer at the end of the binary property list, with the prefix corrected to
  // match.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
  truncated = withLength(truncated, int32_t(truncated.size()) - 4);
  const std::vector<std::vector<uint8_t>> bad = {
      withLength(good, -1), longer, truncated, nullRoot,
      replaced("JexTextStorage", "JexTextStoragX"),  // another class
      replaced("fontStyle", "fontStylX"),            // the record's key missing
  };
  Saver to;
  const INT t = to.title->AddNewString(1.0f);
  to.title->InsertText(t, 0, const_cast<LPWSTR>(L"keep"));
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(E_FAIL, to.title->LoadTitleFromBuffer(const_cast<PBYTE>(bad[i].data()))) << i;
    EXPECT_EQ(u"keep", to.Text(t)) << i;
  }
  EXPECT_EQ(E_FAIL, to.title->LoadTitleFromBuffer(nullptr));
  // Every byte flipped in turn: a refusal or a string, never a fault.
  std::vector<uint8_t> flipped = good;
  // Starts after the length prefix, which is the reader's only bound on the buffer, and samples
  // every seventh byte. The second XOR restores the byte, so just one is damaged at a time.
  for (size_t i = 4; i < good.size(); i += 7) {
    flipped[i] ^= 0xFF;
    to.title->LoadTitleFromBuffer(flipped.data());
    flipped[i] ^= 0xFF;
  }
  // A flipped block may have loaded and replaced the text, so the intact one is loaded again
  // before the final comparison.
  EXPECT_EQ(S_OK, to.title->LoadTitleFromBuffer(const_cast<PBYTE>(good.data())));
  EXPECT_EQ(u"AB", to.Text(t));
  (void)size;
}

}  // namespace
