/*
 * Copies the parameters of both colour models into lane-interleaved tables, then uses those tables
 * to give each pixel of a row its component, four pixels at a time with a scalar tail. The tables
 * are a snapshot, so they must be filled again after the models change. Scoring reads the tables
 * alone, so adding pixels to the models passed in does not affect later choices in the row.
 */
#include "engutil/segmentation/GrabcutModelTables.h"

#include <immintrin.h>

#include <cfloat>

#include "engutil/segmentation/GMMLanes.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

const int16_t gmm_index[kGrabcutTableCount][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 1, 1, 1},
    {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1},
};

namespace {

// The scored arrays: all but the root determinant.
constexpr int kFilledArrays = GMMTable::kArrayCount - 1;

// Folds every non-zero label to 1, which keeps the table index within 0 to 15.
inline int LabelBit(uint8_t label) { return label != 0 ? 1 : 0; }

void AddPixel(GMM* model, int k, float b, float g, float r) {
  const float x[3] = {b, g, r};
  model->m_ppGaussian[k]->AddFeature(x);
}

}  // namespace

void FillCombinedGmmTables(GMMTable* tables, const GMM& foreground, const GMM& background) {
  const GMM* models[2] = {&foreground, &background};
  for (int t = 0; t < kGrabcutTableCount; ++t) {
    float** arrays = tables[t].Arrays();
    for (int lane = 0; lane < 4; ++lane) {
      const GMM& model = *models[gmm_index[t][lane]];
      for (int k = 0; k < model.m_nComponentCount; ++k) {
        float values[GMMTable::kArrayCount];
        GMM::TableValues(*model.m_ppGaussian[k], values);
        // The four lanes of a component lie side by side: component 2, lane 3 is element 11.
        for (int a = 0; a < kFilledArrays; ++a) arrays[a][4 * k + lane] = values[a];
      }
    }
  }
}

void AssignModelRowByTables(const GMMTable* tables, int width, const float* blue, const float* green,
                            const float* red, const uint8_t* labels, int16_t* components, GMM* foreground,
                            GMM* background) {
  GMM* models[2] = {foreground, background};
  // A width of 10 gives 8, leaving two pixels for the tail; a width of zero or less skips both
  // loops.
  const int groupEnd = width > 0 ? width / 4 * 4 : 0;
  int x = 0;
  for (; x < groupEnd; x += 4) {
    const int bits[4] = {LabelBit(labels[x]), LabelBit(labels[x + 1]), LabelBit(labels[x + 2]), LabelBit(labels[x + 3])};
    // Labels 0, 1, 1, 0 select table 6, whose lanes are foreground, background, background,
    // foreground.
    const GMMTable& t = tables[8 * bits[0] + 4 * bits[1] + 2 * bits[2] + bits[3]];
    const __m128 x0 = _mm_loadu_ps(blue + x), x1 = _mm_loadu_ps(green + x), x2 = _mm_loadu_ps(red + x);
    alignas(16) int32_t chosen[4];
    gmm_lanes::BestComponentFour(t, x0, x1, x2, chosen);
    for (int j = 0; j < 4; ++j) {
      components[x + j] = static_cast<int16_t>(chosen[j]);
      AddPixel(models[bits[j]], chosen[j], blue[x + j], green[x + j], red[x + j]);
    }
  }
  for (; x < width; ++x) {
    const int bit = LabelBit(labels[x]);
    const int k = gmm_lanes::BestComponent(tables[8 * bit], blue[x], green[x], red[x]);
    components[x] = static_cast<int16_t>(k);
    AddPixel(models[bit], k, blue[x], green[x], red[x]);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
