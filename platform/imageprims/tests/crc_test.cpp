#include <gtest/gtest.h>

#include <cstring>

#include "platform/ImagePrimitives.h"

namespace {

// The standard check value, whole and chained over two blocks; bad
// arguments are refused and leave the running value alone.
TEST(Crc32, StandardValueAndChaining) {
  const char* text = "123456789";
  Ipp32u whole = 0;
  ASSERT_EQ(ippsCRC32_8u(reinterpret_cast<const Ipp8u*>(text), 9, &whole), ippStsNoErr);
  EXPECT_EQ(whole, 0xCBF43926u);
  Ipp32u chained = 0;
  ASSERT_EQ(ippsCRC32_8u(reinterpret_cast<const Ipp8u*>(text), 4, &chained), ippStsNoErr);
  ASSERT_EQ(ippsCRC32_8u(reinterpret_cast<const Ipp8u*>(text) + 4, 5, &chained), ippStsNoErr);
  EXPECT_EQ(chained, whole);

  Ipp32u kept = 42;
  EXPECT_EQ(ippsCRC32_8u(nullptr, 3, &kept), ippStsNullPtrErr);
  EXPECT_EQ(ippsCRC32_8u(reinterpret_cast<const Ipp8u*>(text), -1, &kept), ippStsSizeErr);
  EXPECT_EQ(kept, 42u);
  EXPECT_EQ(ippsCRC32_8u(reinterpret_cast<const Ipp8u*>(text), 1, nullptr), ippStsNullPtrErr);
}

}  // namespace
