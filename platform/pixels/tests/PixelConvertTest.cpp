// The two rule sets where they differ, by hand-typed values, and the fast
// forms of the buffers' rules against the plain kernel.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pixels/PixelConvert.h"

namespace {

using vxpx::ConvertRules;
using vxpx::PixelFormat;

std::vector<uint8_t> Convert(ConvertRules rules, PixelFormat from, PixelFormat to,
                             const std::vector<uint8_t>& src) {
  const auto fn = vxpx::FindRowConverter(rules, from, to);
  EXPECT_NE(fn, nullptr);
  std::vector<uint8_t> dst(src.size() / size_t(from.BytesPerPixel()) * size_t(to.BytesPerPixel()));
  if (fn) fn(src.data(), dst.data(), int64_t(src.size()) / from.BytesPerPixel(), false);
  return dst;
}

std::vector<uint8_t> Swapped(PixelFormat from, PixelFormat to, const std::vector<uint8_t>& src) {
  const auto fn = vxpx::FindRowConverter(ConvertRules::kCodec, from, to);
  std::vector<uint8_t> dst(src.size() / size_t(from.BytesPerPixel()) * size_t(to.BytesPerPixel()));
  if (fn) fn(src.data(), dst.data(), int64_t(src.size()) / from.BytesPerPixel(), true);
  return dst;
}

std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.begin(), b.size());
  return b;
}

TEST(PixelConvert, RulesDifferWhereTheySay) {
  const PixelFormat bgr8{3, 1}, bgra8{4, 1}, bgr16{3, 2}, grey8{1, 1}, greyAlpha8{2, 1};
  const struct {
    PixelFormat from, to;
    std::vector<uint8_t> src, buffers, codec;
  } cases[] = {
      // 8 to 16 bits: × 256 against × 257; a missing alpha is opaque.
      {bgr8, bgr16, {0x80, 0x00, 0xFF}, Bytes16({0x8000, 0x0000, 0xFF00}),
       Bytes16({0x8080, 0x0000, 0xFFFF})},
      {bgr8, {4, 2}, {0x01, 0x02, 0x03}, Bytes16({0x0100, 0x0200, 0x0300, 0xFFFF}),
       Bytes16({0x0101, 0x0202, 0x0303, 0xFFFF})},
      // 16 to 8: the high byte against rounding.
      {bgr16, bgr8, Bytes16({0x12FF, 0x1200, 0xFF80}), {0x12, 0x12, 0xFF}, {0x13, 0x12, 0xFF}},
      // Colour to grey: blue against Rec. 601 (b 10, g 200, r 50).
      {bgr8, grey8, {10, 200, 50}, {10}, {133}},
      // Grey into a target with alpha: the alpha of a colourless pixel
      // against grey colours, opaque.
      {grey8, bgra8, {77}, {0, 0, 0, 77}, {77, 77, 77, 255}},
      // Grey and alpha keep their alpha.
      {greyAlpha8, bgra8, {90, 40}, {0, 0, 0, 90}, {90, 90, 90, 40}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(ConvertRules::kBuffers, c.from, c.to, c.src), c.buffers)
        << c.from.channels << "x" << c.from.sampleBytes << " to " << c.to.channels;
    EXPECT_EQ(Convert(ConvertRules::kCodec, c.from, c.to, c.src), c.codec)
        << c.from.channels << "x" << c.from.sampleBytes << " to " << c.to.channels;
  }
  // The buffers' 12-bit grey: 8-bit grey × 16, read back as it was.
  const PixelFormat grey12{1, 2, true};
  EXPECT_EQ(Convert(ConvertRules::kBuffers, grey8, grey12, {0xAB}), Bytes16({0x0AB0}));
  EXPECT_EQ(Convert(ConvertRules::kBuffers, grey12, grey8, Bytes16({0x0AB0})),
            std::vector<uint8_t>{0xAB});
  EXPECT_EQ(vxpx::FindRowConverter(ConvertRules::kCodec, PixelFormat{5, 1}, bgr8), nullptr);
  EXPECT_EQ(vxpx::FindRowConverter(ConvertRules::kBuffers, bgr8, PixelFormat{3, 4}), nullptr);
}

// Every converter against the plain kernel alone (or a copy, between equal
// formats), with and without the
// red/blue exchange, under both rule sets, over row lengths around the
// vector steps (the bytes after the row must stay as they were).
TEST(PixelConvert, FastFormsEqualThePlainKernel) {
  std::vector<PixelFormat> formats;
  for (int sb : {1, 2})
    for (int c = 1; c <= 4; ++c) formats.push_back({c, sb, false});
  formats.push_back({1, 2, true});
  for (ConvertRules rules : {ConvertRules::kBuffers, ConvertRules::kCodec})
    for (const PixelFormat& from : formats)
      for (const PixelFormat& to : formats) {
        const auto fn = vxpx::FindRowConverter(rules, from, to);
        const auto plain = vxpx::detail::FindPlainRowConverter(rules, from, to);
        ASSERT_NE(fn, nullptr);
        ASSERT_NE(plain, nullptr);
        for (int64_t n : {1, 3, 4, 5, 6, 7, 9, 10, 11, 33, 1000}) {
          std::vector<uint8_t> src(size_t(n) * size_t(from.BytesPerPixel()));
          for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11);
          for (bool swap : {false, true}) {
            std::vector<uint8_t> fast(size_t(n + 8) * size_t(to.BytesPerPixel()), 0xEE);
            std::vector<uint8_t> slow = fast;
            fn(src.data(), fast.data(), n, swap);
            // Equal formats copy (a 12-bit grey out of range too), unless
            // red and blue change places.
            if (from == to && !(swap && from.channels >= 3))
              std::copy(src.begin(), src.end(), slow.begin());
            else
              plain(src.data(), slow.data(), n, swap);
            EXPECT_EQ(fast, slow) << from.channels << "x" << from.sampleBytes << " to "
                                  << to.channels << "x" << to.sampleBytes << ", " << n
                                  << " pixels, swap " << swap << ", rules " << int(rules);
          }
        }
      }
}

// Colour moves of one sample size by hand: red and blue exchanged, alpha
// kept or made opaque, dropped.
TEST(PixelConvert, ChannelMovesExchangeRedAndBlue) {
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Swapped({3, 1}, {3, 1}, rgb), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(Swapped({3, 1}, {4, 1}, rgb), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_EQ(Swapped({4, 1}, {3, 1}, {1, 2, 3, 9}), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(Swapped({4, 1}, {4, 1}, {1, 2, 3, 9}), (std::vector<uint8_t>{3, 2, 1, 9}));
  EXPECT_EQ(Swapped({3, 2}, {4, 2}, Bytes16({0x0102, 0x0304, 0x0506})),
            Bytes16({0x0506, 0x0304, 0x0102, 0xFFFF}));
}

}  // namespace
