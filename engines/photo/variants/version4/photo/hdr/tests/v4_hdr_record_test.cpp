/*
 * Pins down the defaults, the byte layout and the conversion of the version-4 parameter record.
 * The first test copies hand-placed bytes over a record, to show that a caller who fills it by
 * offset reaches the intended fields. The second passes a record through FromV4 and compares the
 * result field by field.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "photo/variants/version4/photo/hdr/HDRInternalParameterV4.h"

namespace {

TEST(HDRInternalParameterV4, DefaultsAndReservedBytes) {
  const HDRInternalParameterV4 r;
  EXPECT_EQ(r.colorModel, 4);
  EXPECT_TRUE(r.edgeEnabled);
  EXPECT_EQ(r.edgeFilterSwitch, 1);
  EXPECT_EQ(r.edgeEpsilonRoot, 8);
  EXPECT_EQ(r.edgeRadius, 1);
  EXPECT_EQ(r.reservedFactor, 1.0f);
  EXPECT_EQ(r.edgeStrength, 1.0f);
  EXPECT_EQ(r.highlightRange, 0);
  EXPECT_EQ(r.shadowRange, 0);
  EXPECT_FALSE(r.reserved1);
  EXPECT_FALSE(r.reserved2);
  EXPECT_EQ(r.edgeBalance, 0);
  EXPECT_TRUE(r.glowEnabled);
  EXPECT_EQ(r.glowRadius, 4);
  EXPECT_EQ(r.glowStrength, 0);
  EXPECT_EQ(r.glowBalance, 0);

  // The bytes a caller lays out: the reserved ones at 36 and 37, the edge
  // balance at 40.
  unsigned char bytes[60] = {};
  // The colour model goes to byte 0, so the read at the end also pins it as the first field.
  std::memcpy(&bytes[0], &r.colorModel, 4);
  const int32_t balance = -35;
  std::memcpy(&bytes[40], &balance, 4);
  bytes[36] = bytes[37] = 1;
  HDRInternalParameterV4 read;
  // The copy takes sizeof(read) bytes out of a 60-byte array, so the record must not grow beyond
  // 60 bytes.
  std::memcpy(&read, bytes, sizeof(read));
  EXPECT_EQ(read.edgeBalance, -35);
  EXPECT_TRUE(read.reserved1 && read.reserved2);
  EXPECT_EQ(read.colorModel, 4);
}

TEST(HDRInternalParameterV4, LaterRecordKeepsEveryOtherField) {
  HDRInternalParameterV4 v4;
  // Each value set here differs from the field's default, so a field that FromV4 failed to carry
  // over would show up below.
  v4.colorModel = 3;
  v4.edgeEnabled = false;
  v4.edgeFilterSwitch = 0;
  v4.edgeEpsilonRoot = 5;
  v4.edgeRadius = 7;
  v4.reservedFactor = 2.5f;
  v4.edgeStrength = 1.75f;
  v4.highlightRange = 20;
  v4.shadowRange = 10;
  v4.reserved1 = v4.reserved2 = true;
  v4.edgeBalance = -30;
  v4.glowEnabled = false;
  v4.glowRadius = 6;
  v4.glowStrength = 40;
  v4.glowBalance = 25;
  const HDRInternalParameter p = FromV4(v4);
  EXPECT_EQ(p.colorModel, 3);
  EXPECT_FALSE(p.edgeEnabled);
  EXPECT_EQ(p.edgeFilterSwitch, 0);
  EXPECT_EQ(p.edgeEpsilonRoot, 5);
  EXPECT_EQ(p.edgeRadius, 7);
  EXPECT_EQ(p.reservedFactor, 2.5f);
  EXPECT_EQ(p.edgeStrength, 1.75f);
  EXPECT_EQ(p.highlightRange, 20);
  EXPECT_EQ(p.shadowRange, 10);
  EXPECT_EQ(p.edgeBalance, -30);
  EXPECT_FALSE(p.glowEnabled);
  EXPECT_EQ(p.glowRadius, 6);
  EXPECT_EQ(p.glowStrength, 40);
  EXPECT_EQ(p.glowBalance, 25);
}

}  // namespace
