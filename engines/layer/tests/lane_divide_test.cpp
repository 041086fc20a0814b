/*
 * Checks three SSE4.1 routines for 16-bit division against plain integer division, quotient by
 * quotient. Unsigned pairs stream through a collector that divides and compares them in batches,
 * signed pairs are gathered into one array, and division by 255 covers the whole uint16_t range.
 * Each test skips itself on a host without SSE4.1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/HostInfo.h"

namespace lanedivide {
void DivideUnsigned(const uint16_t* n, const uint16_t* d, uint16_t* q, size_t count);
void DivideSigned(const int16_t* n, const int16_t* d, int16_t* q, size_t count);
void Divide255(const uint16_t* x, uint16_t* q, size_t count);
}  // namespace lanedivide

namespace {

bool HaveSSE4() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

// Numerator-divisor pairs against integer division, in batches.
class UnsignedPairs {
 public:
  void Add(uint32_t n, uint32_t d) {
    n_.push_back(uint16_t(n));
    d_.push_back(uint16_t(d));
    if (n_.size() == 4096) Check();
  }
  // Tops the batch up to a multiple of eight with 0 / 1. A rest of 4090 pairs reaches 4096 inside
  // Add, which runs and clears it there, and this call then goes on with empty vectors.
  void Check() {
    while (n_.size() % 8) Add(0, 1);
    std::vector<uint16_t> q(n_.size());
    lanedivide::DivideUnsigned(n_.data(), d_.data(), q.data(), n_.size());
    for (size_t i = 0; i < q.size(); ++i)
      if (q[i] != n_[i] / d_[i]) {
        ADD_FAILURE() << n_[i] << " / " << d_[i] << " gave " << q[i];
        bad_ = true;
      }
    n_.clear();
    d_.clear();
  }
  bool bad_ = false;

 private:
  std::vector<uint16_t> n_, d_;
};

TEST(LayerLaneDivide, UnsignedEqualsIntegerDivision) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  UnsignedPairs pairs;
  // Every divisor for numerators on a grid (and next to its points), every
  // numerator for 300 divisors spread over the range (the small ones all).
  for (uint32_t n = 0; n < 65536 && !pairs.bad_; n += (n < 256 ? 1 : 509))
    for (uint32_t d = 1; d < 65536; ++d) pairs.Add(n, d);
  for (uint32_t k = 0; k < 300 && !pairs.bad_; ++k) {
    // Divisors 1 to 100, then steps of 327 up to 101 + 199 * 327 = 65174, which still fits
    // uint16_t.
    const uint32_t d = k < 100 ? k + 1 : 101 + (k - 100) * 327;
    for (uint32_t n = 0; n < 65536; ++n) pairs.Add(n, d);
  }
  for (uint32_t n : {65535u, 65534u, 65025u, 32768u, 32767u})
    for (uint32_t d = 1; d < 65536; ++d) pairs.Add(n, d);
  pairs.Check();
}

TEST(LayerLaneDivide, SignedTruncatesTowardZero) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  // Zero divisors are left out, and so is -32768 / -1, whose quotient 32768 does not fit int16_t.
  std::vector<int16_t> n, d;
  for (int a = -32768; a < 32768; a += 97)
    for (int b = -32768; b < 32768; b += 89)
      if (b != 0 && !(a == -32768 && b == -1)) {
        n.push_back(int16_t(a));
        d.push_back(int16_t(b));
      }
  for (int a = -600; a <= 600; ++a)
    for (int b = -300; b <= 300; ++b)
      if (b != 0) {
        n.push_back(int16_t(a));
        d.push_back(int16_t(b));
      }
  while (n.size() % 8) {
    // 7 / -2 is -3 truncated but -4 rounded down, so even the padding tells the two apart.
    n.push_back(7);
    d.push_back(-2);
  }
  std::vector<int16_t> q(n.size());
  lanedivide::DivideSigned(n.data(), d.data(), q.data(), n.size());
  size_t bad = 0;
  // The first nine mismatches are printed; the rest are just counted.
  for (size_t i = 0; i < q.size(); ++i)
    if (q[i] != n[i] / d[i] && ++bad < 10) ADD_FAILURE() << n[i] << " / " << d[i] << " gave " << q[i];
  EXPECT_EQ(bad, 0u);
}

TEST(LayerLaneDivide, By255Exact) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  std::vector<uint16_t> x(65536), q(65536);
  for (uint32_t i = 0; i < 65536; ++i) x[i] = uint16_t(i);
  lanedivide::Divide255(x.data(), q.data(), x.size());
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(q[i], i / 255) << i;
}

}  // namespace
