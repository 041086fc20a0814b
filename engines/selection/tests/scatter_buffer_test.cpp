// The magic selection's pool of local buffers: placement into the arrays it
// holds, the packing of new arrays, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "FailingAlloc.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::LocalBufferBadAlloc;
using kelto::MagicSelection;
using kelto::ScatterBufferStructure;

// Kept as int32_t like the sizes it multiplies; the largest product here, 70 MiB, is far below the
// 2047 MiB that still fit.
constexpr int32_t MiB = 1 << 20;

struct Request {
  explicit Request(std::initializer_list<int32_t> sizes) : r(int32_t(sizes.size())) {
    int32_t i = 0;
    for (int32_t s : sizes) r.sizes[i++] = s;
  }
  ScatterBufferStructure<unsigned char> r;
};

// Sizes come in pool order, so a comparison checks the order of the arrays as well as how the
// pieces were packed.
std::vector<int32_t> ArraySizes(const MagicSelection& m) {
  return std::vector<int32_t>(m.m_scatterBuffer.sizes, m.m_scatterBuffer.sizes + m.m_scatterBuffer.count);
}

// Pieces never overlap and each lies inside the array it names.
void ExpectInside(const MagicSelection& m, const ScatterBufferStructure<unsigned char>& r) {
  for (int32_t i = 0; i < r.count; ++i) {
    const int32_t k = r.arrayIndex[i];
    ASSERT_GE(k, 0);
    ASSERT_LT(k, m.m_scatterBuffer.count);
    const unsigned char* start = m.m_scatterBuffer.arrays[k];
    EXPECT_GE(r.pointers[i], start);
    EXPECT_LE(r.pointers[i] + r.sizes[i], start + m.m_scatterBuffer.sizes[k]);
    for (int32_t j = 0; j < i; ++j) {
      // Pieces in different arrays cannot overlap, so only pairs within one array are compared.
      // Touching ends are allowed.
      if (r.arrayIndex[j] != k) continue;
      EXPECT_TRUE(r.pointers[j] + r.sizes[j] <= r.pointers[i] || r.pointers[i] + r.sizes[i] <= r.pointers[j]);
    }
  }
}

TEST(ScatterPool, PacksNewArraysToTheLimit) {
  // Pieces share a new array while their sum stays within the limit: 20 + 20 = 40 MiB fits, 30 +
  // 30 = 60 MiB does not. A piece above the limit gets an array of its own size. In the last case
  // 1 and 2 share the leading 3 MiB array although 70 stands between them in the request.
  struct Case {
    const char* name;
    std::initializer_list<int32_t> pieces;
    std::vector<int32_t> arrays;
  } cases[] = {
      {"two of 30 MiB", {30 * MiB, 30 * MiB}, {30 * MiB, 30 * MiB}},
      {"two of 20 MiB share", {20 * MiB, 20 * MiB}, {40 * MiB}},
      {"one above the limit", {60 * MiB}, {60 * MiB}},
      {"bins first, then the large pieces", {1 * MiB, 70 * MiB, 2 * MiB, 55 * MiB}, {3 * MiB, 70 * MiB, 55 * MiB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MagicSelection m;
    Request q(c.pieces);
    m.RequestScatterAdaptiveBuffer(q.r, kelto::kScatterPoolLimit);
    EXPECT_EQ(ArraySizes(m), c.arrays);
    ExpectInside(m, q.r);
  }
}

TEST(ScatterPool, ReusesItsArraysBeforeAllocating) {
  MagicSelection m;
  Request first({40 * MiB, 20 * MiB});
  m.RequestScatterAdaptiveBuffer(first.r, kelto::kScatterPoolLimit);
  ASSERT_EQ(ArraySizes(m), (std::vector<int32_t>{40 * MiB, 20 * MiB}));
  unsigned char* const a0 = m.m_scatterBuffer.arrays[0];
  unsigned char* const a1 = m.m_scatterBuffer.arrays[1];

  // 25 + 15 fills the first array of 40 MiB exactly, so the 10 goes to the start of the second.
  // The unchanged array addresses show that nothing was allocated anew.
  Request second({25 * MiB, 15 * MiB, 10 * MiB});
  m.RequestScatterAdaptiveBuffer(second.r, kelto::kScatterPoolLimit);
  EXPECT_EQ(m.m_scatterBuffer.arrays[0], a0);
  EXPECT_EQ(m.m_scatterBuffer.arrays[1], a1);
  EXPECT_EQ(second.r.pointers[0], a0);
  EXPECT_EQ(second.r.pointers[1], a0 + 25 * MiB);
  EXPECT_EQ(second.r.pointers[2], a1);

  // The first array large enough, from its start.
  EXPECT_EQ(m.RequestAdaptiveBuffer(30 * MiB), a0);
  // This would fit either array, and the first wins. It gets the same address as the 30 MiB
  // request before it, so a single buffer is usable only until the next request.
  EXPECT_EQ(m.RequestAdaptiveBuffer(5 * MiB), a0);

  // Neither 40 nor 20 MiB can hold this piece, so the pool gives up both arrays for one new one.
  // Pointers from earlier requests must not be used after that.
  Request large({45 * MiB});
  m.RequestScatterAdaptiveBuffer(large.r, kelto::kScatterPoolLimit);
  EXPECT_EQ(ArraySizes(m), (std::vector<int32_t>{45 * MiB}));
}

TEST(ScatterPool, RefusesMalformedRequestsAndEmptiesOnAFailedAllocation) {
  MagicSelection m;
  ScatterBufferStructure<unsigned char> empty;
  EXPECT_THROW(m.RequestScatterAdaptiveBuffer(empty, kelto::kScatterPoolLimit), LocalBufferBadAlloc);
  // The valid first size does not help: one negative size refuses the whole request.
  Request negative({4, -1});
  EXPECT_THROW(m.RequestScatterAdaptiveBuffer(negative.r, kelto::kScatterPoolLimit), LocalBufferBadAlloc);
  Request fine({4});
  EXPECT_THROW(m.RequestScatterAdaptiveBuffer(fine.r, 0), LocalBufferBadAlloc);
  // The sum is made in 64 bits so that the value just past the int32_t range arrives whole and
  // does not wrap to a negative one.
  EXPECT_THROW(m.RequestAdaptiveBuffer(int64_t(INT32_MAX) + 1), LocalBufferBadAlloc);
  EXPECT_THROW(m.RequestAdaptiveBuffer(-1), LocalBufferBadAlloc);
  EXPECT_EQ(m.m_scatterBuffer.count, 0);

  // A request that needs a second array whose allocation fails.
  Request two({30 * MiB, 30 * MiB});
  // The first allocation of at least 1 MiB succeeds and the second fails; the size test keeps
  // small bookkeeping allocations out of the count.
  failalloc::FailAfter(1, [](size_t size) { return size >= size_t(MiB); });
  EXPECT_THROW(m.RequestScatterAdaptiveBuffer(two.r, kelto::kScatterPoolLimit), LocalBufferBadAlloc);
  failalloc::FailNone();
  // The first 30 MiB array was already made, yet the pool ends empty and not half filled, so the
  // same request can be repeated below.
  EXPECT_EQ(m.m_scatterBuffer.count, 0);
  EXPECT_EQ(m.m_scatterBuffer.arrays, nullptr);
  m.RequestScatterAdaptiveBuffer(two.r, kelto::kScatterPoolLimit);
  EXPECT_EQ(ArraySizes(m), (std::vector<int32_t>{30 * MiB, 30 * MiB}));
}

}  // namespace
