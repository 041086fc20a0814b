// The model records: matrix lifetime, the derived fields both readers set,
// the landmark table and the destruction of partly filled models.
#include <gtest/gtest.h>

#include <cmath>

#include "AsmFixture.h"
#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
namespace {

// Negative sizes yield null, while 0 by 0 yields a real object that has to be freed. tqmFree sets
// the caller's pointer to null, so a second call on the same variable does nothing, and a null
// address is accepted too.
TEST(AsmRecords, MatrixLifetime) {
  EXPECT_EQ(tqmAlloc(-1, 2), nullptr);
  EXPECT_EQ(tqmAlloc(2, -1), nullptr);
  TqMat* empty = tqmAlloc(0, 0);
  ASSERT_NE(empty, nullptr);
  tqmFree(&empty);
  EXPECT_EQ(empty, nullptr);
  tqmFree(&empty);
  tqmFree(nullptr);
  TqMat* m = tqmAlloc(3, 4);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->nrows, 3);
  EXPECT_EQ(m->ncols, 4);
  tqmFree(&m);
  EXPECT_EQ(m, nullptr);
}

// A 68-point one-level-filled model (level 0 from the "text") with the given
// level count, ratio and one landmark's profile type word.
void FillTextFields(tAsmModel& model, int levels, float ratio, int twoDimensionalLandmark) {
  // nMaxLev is the highest level index, so two levels give 1. Only level 0 gets specs here, and a
  // landmark of -1 leaves them all at 0x41; otherwise the chosen one becomes 0x80000041.
  testshapes::FillModel(model, 68);
  model.nMaxLev = levels - 1;
  model.PyramidRatio = ratio;
  tqmFree(&model.EigVecsT);  // the derived step makes it
  model.AsmLevs[0].ProfSpecs.assign(68, 0x41u);
  if (twoDimensionalLandmark >= 0) model.AsmLevs[0].ProfSpecs[twoDimensionalLandmark] |= 0x80000000u;
}

TEST(AsmRecords, DerivedSearchSettings) {
  struct Case {
    const char* name;
    int twoD;  // landmark with bit 31, or -1
    int radius, percent, eigs0;
    double limit0;
  };
  // A single landmark with bit 31 set is enough to switch the settings: radius 3 to 2, percent 75
  // to 90, and for level 0 the eigenvector count 20 to 26 and the limit 1.8 to 2.0. Level 1 and
  // the final-pass values are the same in both cases.
  const Case cases[] = {{"one-dimensional", -1, 3, 75, 20, 1.8}, {"one two-dimensional", 17, 2, 90, 26, 2.0}};
  for (const Case& c : cases) {
    tAsmModel model;
    FillTextFields(model, 2, 2, c.twoD);
    ASSERT_TRUE(SetAsmDerivedFields(model)) << c.name;
    EXPECT_EQ(model.SearchRadius, c.radius) << c.name;
    EXPECT_EQ(model.GoodPercent, c.percent) << c.name;
    EXPECT_EQ(model.MaxIterations, 4) << c.name;
    EXPECT_EQ(model.AsmLevs[0].EigsUsed, c.eigs0) << c.name;
    EXPECT_EQ(model.AsmLevs[0].BLimit, c.limit0) << c.name;
    EXPECT_EQ(model.AsmLevs[1].EigsUsed, 20) << c.name;
    EXPECT_EQ(model.AsmLevs[1].BLimit, 1.8) << c.name;
    for (int l = 0; l < 2; ++l) {
      EXPECT_EQ(model.AsmLevs[l].EigsUsedFinal, 22) << c.name << l;
      EXPECT_EQ(model.AsmLevs[l].BLimitFinal, 3.0) << c.name << l;
    }
  }
}

TEST(AsmRecords, DerivedLevelsAndCopies) {
  struct Case {
    float ratio;
    int level;
  };
  // Ratio 2 tests level 3 and ratio 1.5 tests level 2, so the scaling is checked beyond powers of
  // two.
  for (const Case& c : {Case{2, 3}, Case{1.5f, 2}}) {
    tAsmModel model;
    FillTextFields(model, c.level + 1, c.ratio, -1);
    ASSERT_TRUE(SetAsmDerivedFields(model));
    const tAsmLev& l0 = model.AsmLevs[0];
    const tAsmLev& top = model.AsmLevs[c.level];
    ASSERT_NE(top.AvShape, nullptr);
    ASSERT_NE(top.EigVals, nullptr);
    // Coordinates shrink by the ratio per level and eigenvalues, being variances, by its square:
    // for 1.5 at level 2 the divisors are 2.25 and 5.0625. The float casts and products matter,
    // because the results are compared exactly and must be rounded in the same steps as the
    // derived fields.
    const double shapeFactor = 1.0 / static_cast<float>(std::pow(static_cast<double>(c.ratio), c.level));
    const double valueFactor = 1.0 / std::pow(static_cast<double>(c.ratio * c.ratio), c.level);
    if (c.ratio == 2) {
      EXPECT_EQ(shapeFactor, 1.0 / 8);
      EXPECT_EQ(valueFactor, 1.0 / 64);
    }
    for (int i = 0; i < 2 * 68; ++i) {
      EXPECT_EQ(top.AvShape->data[i], l0.AvShape->data[i] * shapeFactor) << i;
      // MeanShape keeps the level 0 size, whatever the number of levels.
      EXPECT_EQ(model.MeanShape->data[i], l0.AvShape->data[i]) << i;
      EXPECT_EQ(top.EigVals->data[i], l0.EigVals->data[i] * valueFactor) << i;
    }
    ASSERT_NE(model.EigVecsT, nullptr);
    EXPECT_EQ(model.EigVecsT->data[1 * 136 + 5], model.EigVecs->data[5 * 136 + 1]);
    // Levels past the count stay empty.
    for (int l = c.level + 1; l < kAsmLevelCount; ++l) EXPECT_EQ(model.AsmLevs[l].AvShape, nullptr);
  }
}

TEST(AsmRecords, DerivedStepRefusesAnIncompleteModel) {
  tAsmModel model;
  FillTextFields(model, 1, 2, -1);
  // The coarser levels and the transpose are built from level 0 and the eigenvectors, so a missing
  // level 0 matrix must give failure and not a read through null.
  tqmFree(&model.AsmLevs[0].EigVals);
  EXPECT_FALSE(SetAsmDerivedFields(model));
  tAsmModel levels;
  FillTextFields(levels, 1, 2, -1);
  // Levels count from 0, so 4 would mean a fifth level.
  levels.nMaxLev = 4;
  EXPECT_FALSE(SetAsmDerivedFields(levels));
}

// Under the address sanitizer: a model with only level 0 filled, and one
// with profiles and matrices at every level, free what they hold and no
// more.
TEST(AsmRecords, DestructionOfPartlyFilledModels) {
  {
    tAsmModel model;
    FillTextFields(model, 1, 2, -1);
    ASSERT_TRUE(SetAsmDerivedFields(model));
    EXPECT_EQ(model.AsmLevs[1].EigVals, nullptr);
  }
  {
    tAsmModel model;
    FillTextFields(model, 4, 2, -1);
    for (tAsmLev& lev : model.AsmLevs) {
      // Each landmark gets a list with one null pointer and only landmark 3 gets matrices, so
      // destruction meets null and filled slots side by side.
      lev.Covars.assign(68, std::vector<TqMat*>(1, nullptr));
      lev.Profs.assign(68, std::vector<TqMat*>(1, nullptr));
      lev.Covars[3][0] = tqmAlloc(17, 17);
      lev.Profs[3][0] = tqmAlloc(17, 1);
    }
    ASSERT_TRUE(SetAsmDerivedFields(model));
  }
  tSearchImages images;
  // Nothing in the test frees this matrix; its release rests on the destructor, which also has to
  // pass over the null entry.
  images.Grads.assign(2, nullptr);
  images.Grads[0] = tqmAlloc(4, 4);
}

TEST(AsmRecords, LandmarkTable) {
  struct Entry {
    int landmark, prev, next;
  };
  const Entry explicitEntries[] = {
      {0, 21, 1},   {18, 19, 17}, {19, 20, 18}, {20, 32, 19}, {21, 22, 0},  {22, 23, 21}, {23, 24, 22},
      {27, 28, 30}, {28, 29, 27}, {29, 30, 28}, {30, 27, 29}, {31, 27, 29}, {32, 35, 33}, {35, 34, 32},
      {36, 34, 32}, {41, 40, 42}, {45, 44, 31}, {47, 46, 37}, {48, 57, 51}, {54, 51, 57}, {59, 58, 48},
      {60, 61, 59}, {61, 62, 60}, {62, 55, 61}, {63, 48, 54}, {64, 65, 63}, {65, 48, 54}, {66, 54, 48},
      {67, 48, 54},
  };
  // Counting the rows that are not -1 in both fields catches an extra entry, which the comparison
  // of the 29 listed landmarks alone would miss.
  int explicitCount = 0;
  for (int i = 0; i < kAsmPointCount; ++i) {
    if (gLandTab[i].iPrev != -1 || gLandTab[i].iNext != -1) ++explicitCount;
  }
  EXPECT_EQ(explicitCount, 29);
  for (const Entry& e : explicitEntries) {
    EXPECT_EQ(gLandTab[e.landmark].iPrev, e.prev) << e.landmark;
    EXPECT_EQ(gLandTab[e.landmark].iNext, e.next) << e.landmark;
  }
}

}  // namespace
}  // namespace engutil
