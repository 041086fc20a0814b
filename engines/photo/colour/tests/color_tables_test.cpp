// The converter's nine tables: the entries their formulas pin down, and every
// entry against the NumPy model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "ModelRun.h"
#include "photo/colour/ColorConvert.h"

namespace {

using namespace photo;
using T = ColorTables;

// One expected table value. The table goes by name, so a single array can mix entries of all nine
// tables and a failure message can print which one was wrong.
struct Entry {
  const char* table;
  int64_t index;
  // Compared exactly, without a tolerance, so an expected fraction from a float table must first
  // be rounded to float, as the casts below do.
  double value;
};

// Widening to double lets one comparison serve integer and float tables alike. The index is not
// checked against the table's length, so each entry must stay inside its table.
double Read(const std::string& table, int64_t i) {
  if (table == "SRGBGammaDecodeTable") return T::SRGBGammaDecodeTable[i];
  if (table == "SRGBGammaDecodeTableShort") return T::SRGBGammaDecodeTableShort[i];
  if (table == "SRGBGammaEncodeTable") return T::SRGBGammaEncodeTable[i];
  if (table == "SRGBGammaEncodeTableShort") return T::SRGBGammaEncodeTableShort[i];
  if (table == "ProPhotoRGBGammaEncodeTable") return T::ProPhotoRGBGammaEncodeTable[i];
  if (table == "ProPhotoRGBGammaEncodeTableUSHORT") return T::ProPhotoRGBGammaEncodeTableUSHORT[i];
  if (table == "ProPhotoRGBGammaEncodeTableScaled") return T::ProPhotoRGBGammaEncodeTableScaled[i];
  if (table == "ProPhotoRGBGammaDecodeTable") return T::ProPhotoRGBGammaDecodeTable[i];
  if (table == "ProPhotoRGBGammaDecodeTableMerge") return T::ProPhotoRGBGammaDecodeTableMerge[i];
  // A non-fatal failure is needed here, since gtest's fatal ones return without a value and would
  // not compile in a function that returns double.
  ADD_FAILURE() << "no table " << table;
  return -1;
}

TEST(ColorTables, EntriesTheFormulasPinDown) {
  ColorConvert converter;
  // Value v sits at index linear + v, so the indices below linear hold negative values. At linear
  // + 139999, far past full scale (65535), the byte table stops at 255 while the Short table runs
  // on to 356.
  const int64_t linear = T::kSRGBEncodeOffset;  // index of linear 0 in the sRGB encode tables
  // A worked pair around the toe's end: entry 127 is 16 * 127 = 2032, and entry 128 is 65535 *
  // (128 / 65535)^0.5556, which rounds to 2048.
  const Entry entries[] = {
      {"SRGBGammaDecodeTable", 0, 0},
      {"SRGBGammaDecodeTable", 1, 5},
      {"SRGBGammaDecodeTable", 128, 3536},
      {"SRGBGammaDecodeTable", 255, 16383},
      {"SRGBGammaDecodeTableShort", 128, 3536},
      {"SRGBGammaEncodeTable", linear + 32768, 188},
      {"SRGBGammaEncodeTable", linear + 65535, 255},
      {"SRGBGammaEncodeTable", linear + 139999, 255},  // overshoot clamps
      {"SRGBGammaEncodeTable", 0, 0},                  // so does the most negative value
      {"SRGBGammaEncodeTableShort", linear + 65535, 256},
      {"SRGBGammaEncodeTableShort", 0, -264},
      {"SRGBGammaEncodeTableShort", linear + 139999, 356},
      {"ProPhotoRGBGammaEncodeTableUSHORT", 1, 16},
      {"ProPhotoRGBGammaEncodeTableUSHORT", 127, 2032},
      {"ProPhotoRGBGammaEncodeTableUSHORT", 128, 2048},
      {"ProPhotoRGBGammaEncodeTableUSHORT", 32768, 44590},
      {"ProPhotoRGBGammaEncodeTableUSHORT", 65535, 65535},
      // The toe ends at 0.001953: entry 127 is on it, 128 on the power curve.
      {"ProPhotoRGBGammaEncodeTable", 127, static_cast<float>(16 * 127 / 65535.0)},
      {"ProPhotoRGBGammaEncodeTable", 128, static_cast<float>(std::pow(128 / 65535.0, 0.5555555555555556))},
      {"ProPhotoRGBGammaEncodeTable", 65535, 1},
      {"ProPhotoRGBGammaEncodeTableScaled", 65535, 16383.5},
      {"ProPhotoRGBGammaDecodeTable", 0, 0},
      {"ProPhotoRGBGammaDecodeTable", 4096, 128},
      {"ProPhotoRGBGammaDecodeTable", 65536, 18820},
      {"ProPhotoRGBGammaDecodeTable", 131071, 65535},
      {"ProPhotoRGBGammaDecodeTableMerge", 16384, 18821},
      {"ProPhotoRGBGammaDecodeTableMerge", 32767, 65535},
  };
  // EXPECT rather than ASSERT, so one wrong entry does not hide the ones after it.
  for (const Entry& e : entries) EXPECT_EQ(Read(e.table, e.index), e.value) << e.table << "[" << e.index << "]";
}

TEST(ColorTables, EveryEntryMatchesTheModel) {
  // Not named again, but made before the static tables are read.
  ColorConvert converter;
  colortest::ModelRun run("tables");
  run.Dump("SRGBGammaDecodeTable", T::SRGBGammaDecodeTable, 256);
  run.Dump("SRGBGammaDecodeTableShort", T::SRGBGammaDecodeTableShort, 256);
  run.Dump("SRGBGammaEncodeTable", T::SRGBGammaEncodeTable, T::kSRGBEncodeEntries);
  run.Dump("SRGBGammaEncodeTableShort", T::SRGBGammaEncodeTableShort, T::kSRGBEncodeEntries);
  // One entry for each 16-bit value, 0 to 65535.
  run.Dump("ProPhotoRGBGammaEncodeTable", T::ProPhotoRGBGammaEncodeTable, 65536);
  run.Dump("ProPhotoRGBGammaEncodeTableUSHORT", T::ProPhotoRGBGammaEncodeTableUSHORT, 65536);
  run.Dump("ProPhotoRGBGammaEncodeTableScaled", T::ProPhotoRGBGammaEncodeTableScaled, 65536);
  run.Dump("ProPhotoRGBGammaDecodeTable", T::ProPhotoRGBGammaDecodeTable, T::kProPhotoDecodeEntries);
  run.Dump("ProPhotoRGBGammaDecodeTableMerge", T::ProPhotoRGBGammaDecodeTableMerge, T::kProPhotoMergeEntries);
  // Comes after the dumps because it judges what they wrote; 0 is the passing result.
  EXPECT_EQ(run.Check("tables"), 0);
}

}  // namespace
