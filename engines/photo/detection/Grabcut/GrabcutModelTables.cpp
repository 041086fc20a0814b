/*
 * Assigns the pixels of a row to components of the foreground or background mixture, as their
 * labels say, and adds each pixel to its Gaussian. FillCombinedGmmTables prepares one table for
 * every pattern of four labels, each lane holding the model its label picks.
 * AssignModelRowByTables can then score four pixels of mixed labels in one pass. The tables have
 * to be filled from the models before rows are assigned, and a later change to a model does not
 * reach them until the next fill.
 */
#include "photo/detection/Grabcut/GrabcutModelTables.h"

#include <immintrin.h>

#include <cfloat>

#include "photo/detection/GMM/GMMLanes.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Row t spells t in binary with lane 0 as the highest bit: row 6 is {0, 1, 1, 0}. A 0 picks the
// foreground and a 1 the background, the order of both `models` arrays below.
const int16_t gmm_index[kGrabcutTableCount][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 1, 1, 1},
    {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1},
};

namespace {

// The scored arrays: all but the root determinant.
constexpr int kFilledArrays = GMMTable::kArrayCount - 1;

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
      // The model may not have more components than the table has room for. With fewer, the lane's
      // remaining entries are not written; in a newly made table they are zero, and the weight
      // test rejects them.
      for (int k = 0; k < model.m_nComponentCount; ++k) {
        float values[GMMTable::kArrayCount];
        GMM::TableValues(*model.m_ppGaussian[k], values);
        for (int a = 0; a < kFilledArrays; ++a) arrays[a][4 * k + lane] = values[a];
      }
    }
  }
}

void AssignModelRowByTables(const GMMTable* tables, int width, const float* blue, const float* green,
                            const float* red, const uint8_t* labels, int16_t* components, GMM* foreground,
                            GMM* background) {
  GMM* models[2] = {foreground, background};
  const int groupEnd = width > 0 ? width / 4 * 4 : 0;
  int x = 0;
  for (; x < groupEnd; x += 4) {
    const int bits[4] = {LabelBit(labels[x]), LabelBit(labels[x + 1]), LabelBit(labels[x + 2]), LabelBit(labels[x + 3])};
    // Labels 0, 5, 1, 0 give bits 0, 1, 1, 0 and so table 4 + 2 = 6, matching the row order of
    // gmm_index.
    const GMMTable& t = tables[8 * bits[0] + 4 * bits[1] + 2 * bits[2] + bits[3]];
    const __m128 x0 = _mm_loadu_ps(blue + x), x1 = _mm_loadu_ps(green + x), x2 = _mm_loadu_ps(red + x);
    __m128 best = _mm_set1_ps(-FLT_MAX);
    __m128i bestIndex = _mm_setzero_si128();
    for (int k = 0; k < t.m_nComponentCount; ++k) {
      const int lane = 4 * k;
      // Eligibility per lane: each lane may hold the other model.
      const __m128 eligible = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(t.m_pfWeight + lane), _mm_setzero_ps()),
                                         _mm_cmpgt_ps(_mm_load_ps(t.m_pfDeterminant + lane), _mm_setzero_ps()));
      const __m128 q = gmm_lanes::QuadraticFormFour(t, k, x0, x1, x2);
      const __m128 score = _mm_xor_ps(_mm_add_ps(q, _mm_load_ps(t.m_pfLogRootDeterminant + lane)), _mm_set1_ps(-0.0f));
      // An ineligible lane keeps its earlier best while the other lanes may still take component
      // k; a lane with no eligible component ends at index 0.
      const __m128 better = _mm_and_ps(eligible, _mm_cmpgt_ps(score, best));
      best = _mm_or_ps(_mm_and_ps(better, score), _mm_andnot_ps(better, best));
      const __m128i betterInt = _mm_castps_si128(better);
      bestIndex = _mm_or_si128(_mm_and_si128(betterInt, _mm_set1_epi32(k)), _mm_andnot_si128(betterInt, bestIndex));
    }
    alignas(16) int32_t chosen[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(chosen), bestIndex);
    for (int j = 0; j < 4; ++j) {
      components[x + j] = static_cast<int16_t>(chosen[j]);
      // The component number alone is ambiguous, so the lane's label bit has to choose the model
      // it belongs to.
      AddPixel(models[bits[j]], chosen[j], blue[x + j], green[x + j], red[x + j]);
    }
  }
  for (; x < width; ++x) {
    const int bit = LabelBit(labels[x]);
    // Table 0 or 8 is used because its lane 0 holds the foreground or the background model
    // respectively.
    const int k = gmm_lanes::BestComponent(tables[8 * bit], blue[x], green[x], red[x]);
    components[x] = static_cast<int16_t>(k);
    AddPixel(models[bit], k, blue[x], green[x], red[x]);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
