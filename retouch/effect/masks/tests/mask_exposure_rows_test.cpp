// The unmasked exposure's table pass: the AVX2 and AVX-512 runs against
// the plain pixel form, on pixels with every order and tie of their
// channels, on tables that are not monotone and leave the 16-bit range, in
// place and into a destination whose alpha must stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/HostInfo.h"
#include "retouch/effect/masks/MaskExposureAdjusterRows.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

std::vector<int> Table(int kind) {
  std::vector<int> t(65536);
  std::mt19937 rng(7);
  for (int v = 0; v < 65536; ++v) {
    switch (kind) {
      case 0: t[v] = v; break;                                          // identity
      case 1: t[v] = std::min(65535, v + v / 3 + 900); break;           // brighter, clipping
      case 2: t[v] = 65535 - v; break;                                  // falling
      default: t[v] = static_cast<int>(rng() % 200001) - 70000; break;  // anything, out of range
    }
  }
  return t;
}

// Pixels with channel values drawn from a few levels (so ties of every kind
// occur), from the extremes, and from noise; alpha noise too.
std::vector<PIXEL> Pixels(int n) {
  std::mt19937 rng(11);
  const PIXEL levels[] = {0, 1, 2, 1000, 32768, 65534, 65535};
  std::vector<PIXEL> p(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c)
      p[4 * i + c] = i % 3 == 2 ? static_cast<PIXEL>(rng()) : levels[rng() % 7];
  return p;
}

struct Form {
  const char* name;
  bool (*has)();
  int (*run)(const int*, const PIXEL*, PIXEL*, int);
  int group;
};

const Form kForms[] = {{"AVX2", FixedTableHasAVX2, FixedTableRunAVX2, 8},
                       {"AVX-512", FixedTableHasAVX512, FixedTableRunAVX512, 16}};

TEST(FixedTableRun, GivesThePlainFormsBytesInPlaceAndApart) {
  constexpr int kPixels = 16 * 2000 + 13;
  const std::vector<PIXEL> src = Pixels(kPixels);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    if (!form.has()) continue;
    const int whole = kPixels / form.group * form.group;
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(kind);
      const std::vector<int> table = Table(kind);
      std::vector<PIXEL> plain(src.size(), 0x5A5A);
      for (int i = 0; i < kPixels; ++i) FixedTablePixel(table.data(), &src[4 * i], &plain[4 * i]);

      std::vector<PIXEL> apart(src.size(), 0x5A5A);
      const int done = form.run(table.data(), src.data(), apart.data(), kPixels);
      EXPECT_EQ(done, whole);
      for (int i = done; i < kPixels; ++i) FixedTablePixel(table.data(), &src[4 * i], &apart[4 * i]);
      EXPECT_EQ(apart, plain);

      std::vector<PIXEL> inPlace = src, plainInPlace = src;
      for (int i = 0; i < kPixels; ++i) FixedTablePixel(table.data(), &plainInPlace[4 * i], &plainInPlace[4 * i]);
      form.run(table.data(), inPlace.data(), inPlace.data(), whole);
      for (int i = whole; i < kPixels; ++i) FixedTablePixel(table.data(), &inPlace[4 * i], &inPlace[4 * i]);
      EXPECT_EQ(inPlace, plainInPlace);
    }
  }
}

TEST(FixedTableRun, MapsNothingWhenTheSimdSwitchIsOff) {
  const int32_t saved = RetouchModuleInfo::s_nSSEVersion;
  RetouchModuleInfo::s_nSSEVersion = 0;
  const std::vector<int> table = Table(1);
  std::vector<PIXEL> p = Pixels(16);
  const std::vector<PIXEL> before = p;
  for (const Form& form : kForms) EXPECT_EQ(form.run(table.data(), p.data(), p.data(), 16), 0) << form.name;
  EXPECT_EQ(p, before);
  RetouchModuleInfo::s_nSSEVersion = saved;
}

// The runs are taken exactly where the SIMD switch is on and the processor,
// within VX_CPU_LIMIT, has their instructions: the test program runs again
// under the limits avx2 and baseline.
TEST(FixedTableRun, TakenOnlyWhereTheProcessorLimitAllows) {
  const bool on = RetouchModuleInfo::UseSSE41();
  EXPECT_EQ(FixedTableHasAVX2(), on && vxsys::CpuAllows(vxsys::CpuFeature::kAVX2));
  EXPECT_EQ(FixedTableHasAVX512(), on && vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F));
}

}  // namespace
