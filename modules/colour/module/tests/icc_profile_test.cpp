// The display profile reader: an ICC profile's curves, primaries, white
// point and description into a colour profile record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PyColorManager.h"

namespace {

// Writes big-endian, the byte order of ICC profiles: 0x00024000 becomes 00 02 40 00. The four
// bytes must already exist in `b`.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A profile made of `tags` (signature, bytes), laid out after the table.
std::vector<uint8_t> Profile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tags) {
  // A 128-byte header, a 4-byte tag count and 12 bytes for each table entry. With two tags the
  // first tag's data starts at 132 + 24 = 156.
  std::vector<uint8_t> b(132 + 12 * tags.size(), 0);
  Put32(b, 128, static_cast<uint32_t>(tags.size()));
  for (size_t t = 0; t < tags.size(); ++t) {
    const size_t entry = 132 + 12 * t;
    memcpy(&b[entry], tags[t].first.data(), 4);
    // The data is appended further down, so the present size is this tag's offset; inserting first
    // would make the offset point past the data.
    Put32(b, entry + 4, static_cast<uint32_t>(b.size()));
    Put32(b, entry + 8, static_cast<uint32_t>(tags[t].second.size()));
    b.insert(b.end(), tags[t].second.begin(), tags[t].second.end());
  }
  // The total size goes in last, once the tags have been appended.
  Put32(b, 0, static_cast<uint32_t>(b.size()));
  return b;
}

// A sampled curve of 16-bit big-endian entries from byte 12, running from 0 to 65535. `n` must be
// at least 2, since the step divides by n - 1; the single-gamma test builds its tag by hand.
std::vector<uint8_t> Curve(uint32_t n, double gamma) {
  std::vector<uint8_t> t(12 + 2 * n, 0);
  memcpy(t.data(), "curv", 4);
  Put32(t, 8, n);
  for (uint32_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint16_t>(std::lround(std::pow(i / double(n - 1), gamma) * 65535));
    t[12 + 2 * i] = static_cast<uint8_t>(v >> 8);
    t[13 + 2 * i] = static_cast<uint8_t>(v);
  }
  return t;
}

std::vector<uint8_t> Xyz(double x, double y, double z) {
  std::vector<uint8_t> t(20, 0);
  memcpy(t.data(), "XYZ ", 4);
  const double v[3] = {x, y, z};
  // Signed 16.16 fixed point: 1.0 is stored as 65536 and 0.5 as 32768. Going through int32_t keeps
  // a negative value's bits.
  for (int i = 0; i < 3; ++i) Put32(t, 8 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v[i] * 65536))));
  return t;
}

std::vector<uint8_t> Desc(const std::string& text) {
  std::vector<uint8_t> t(12, 0);
  memcpy(t.data(), "desc", 4);
  // The count includes the closing zero: "Display" is stored as 8.
  Put32(t, 8, static_cast<uint32_t>(text.size() + 1));
  t.insert(t.end(), text.begin(), text.end());
  t.push_back(0);
  return t;
}

TEST(ColourDisplayProfile, CurvesOf1024EntriesPrimariesWhiteAndDescription) {
  const std::vector<uint8_t> icc = Profile({{"desc", Desc("sRGB IEC61966-2.1")},
                                            {"rTRC", Curve(1024, 2.2)},
                                            {"gTRC", Curve(1024, 2.2)},
                                            {"bTRC", Curve(1024, 2.4)},
                                            {"rXYZ", Xyz(0.4360747, 0.2225045, 0.0139322)},
                                            {"gXYZ", Xyz(0.3850649, 0.7168786, 0.0971045)},
                                            {"bXYZ", Xyz(0.1430804, 0.0606169, 0.7141733)},
                                            {"wtpt", Xyz(0.9642, 1.0, 0.8249)}});
  VxColorProfile p;
  // Switched off first, so that finding it on shows that the reader set it.
  p.bGamma = false;
  FillProfileFromICC(icc, p);
  EXPECT_TRUE(p.bGamma);
  EXPECT_EQ(p.nGammaDataType, 1);
  EXPECT_EQ(p.nSpaceType, 1);
  ASSERT_EQ(p.lstGammaR.size(), 1024u);
  ASSERT_EQ(p.lstGammaG.size(), 1024u);
  ASSERT_EQ(p.lstGammaB.size(), 1024u);
  // The gamma is estimated from entry 512 of each list.
  EXPECT_DOUBLE_EQ(p.fGammaR, std::log(p.lstGammaR[512] / 65536) * -1.4426891726177593);
  // Blue has a gamma of its own, so a reader that mixed up the channels would fail here.
  EXPECT_NEAR(p.fGammaB, 2.4, 0.01);
  // The primaries are the matrix's columns: rXYZ fills column 0, gXYZ column 1 and bXYZ column 2,
  // with X, Y and Z going down the rows.
  EXPECT_NEAR(p.ColorMatrix[0][0], 0.4360747, 1e-4);
  EXPECT_NEAR(p.ColorMatrix[1][1], 0.7168786, 1e-4);
  EXPECT_NEAR(p.ColorMatrix[2][2], 0.7141733, 1e-4);
  EXPECT_NEAR(p.ColorMatrix[0][1], 0.3850649, 1e-4);  // green's X
  EXPECT_NEAR(p.WhiteColorZ, 0.8249, 1e-4);
}

TEST(ColourDisplayProfile, SingleGammaParametricAndDescriptions) {
  std::vector<uint8_t> one(14, 0), para(16, 0);
  memcpy(one.data(), "curv", 4);
  Put32(one, 8, 1);
  one[12] = 2;  // u8.8 2.0 read as 512 / 255
  memcpy(para.data(), "para", 4);
  Put32(para, 12, 0x00024000);  // 2.25
  VxColorProfile p;
  FillProfileFromICC(Profile({{"rTRC", one}, {"gTRC", para}, {"desc", Desc("ProPhoto RGB")}}), p);
  // Gammas given as single numbers leave the type at 0; the sampled curves of the test before set
  // it to 1.
  EXPECT_EQ(p.nGammaDataType, 0);
  EXPECT_NEAR(p.fGammaR, 512 * 0.003921569, 1e-5);
  // 0x24000 is 147456, and 147456 / 65536 would be 2.25 exactly. The reader takes half a unit off
  // first, giving about 2.249992.
  EXPECT_DOUBLE_EQ(p.fGammaG, (0x24000 - 0.5) / 65536);
  EXPECT_EQ(p.nSpaceType, 2);
  for (auto [text, space] : std::vector<std::pair<std::string, int>>{
           {"Generic RGB Profile", 1}, {"Adobe RGB (1998)", 3}, {"CIE RGB", 5}, {"Display", 0}}) {
    // A fresh record for each text, so a space found for one cannot pass for the next one's.
    // "Display" names no known space and gives 0.
    VxColorProfile q;
    FillProfileFromICC(Profile({{"desc", Desc(text)}}), q);
    EXPECT_EQ(q.nSpaceType, space) << text;
  }
}

TEST(ColourDisplayProfile, TagsOutsideTheProfileAreSkipped) {
  std::vector<uint8_t> icc = Profile({{"rXYZ", Xyz(0.5, 0.5, 0.5)}, {"gTRC", Curve(1024, 2.2)}});
  // This offset plus the tag's 20 bytes wraps round to 4 in 32 bits, so a bounds check made in
  // 32-bit sums would let it through.
  Put32(icc, 132 + 4, 0xfffffff0);  // rXYZ's offset past the end
  // The second entry starts at 132 + 12, and its size field lies 8 bytes into it.
  Put32(icc, 132 + 12 + 8, 8);      // gTRC's size too small for its 1024 entries
  Put32(icc, 132 + 12 + 8, 8);
  VxColorProfile p;
  FillProfileFromICC(icc, p);
  EXPECT_EQ(p.ColorMatrix[0][0], 0.0);
  EXPECT_TRUE(p.lstGammaG.empty());
  // A tag count beyond the table, and a truncated profile.
  Put32(icc, 128, 1000000);
  FillProfileFromICC(icc, p);
  // 100 bytes end inside the header, before the tag count at byte 128.
  FillProfileFromICC(std::vector<uint8_t>(icc.begin(), icc.begin() + 100), p);
  EXPECT_TRUE(p.lstGammaG.empty());
}

TEST(ColourDisplayProfile, ARepeatedCurveReplacesTheOneBefore) {
  // Red curves over and over, the last of its own: the list holds the last
  // curve's entries only, and its gamma is the last one's.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags(200, {"rTRC", Curve(256, 1.8)});
  tags.push_back({"rTRC", Curve(512, 2.2)});
  VxColorProfile p;
  FillProfileFromICC(Profile(tags), p);
  // Had the curves been appended to one another, the list would hold 200 * 256 + 512 = 51712
  // entries.
  ASSERT_EQ(p.lstGammaR.size(), 512u);
  EXPECT_DOUBLE_EQ(p.fGammaR, std::log(p.lstGammaR[256] / 65536) * -1.4426891726177593);
  EXPECT_NEAR(p.fGammaR, 2.2, 0.02);
  EXPECT_EQ(p.nGammaDataType, 1);
}

}  // namespace
