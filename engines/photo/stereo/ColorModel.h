// The dominant colours of part of a picture, and how unlike them every pixel
// of the picture is. The owner fills the histogram of YUV samples itself,
// then ComputeColorMap merges the heaviest bins into at most 8 colours and
// writes, on the model's work items, a map of 0 (the heaviest colour) ...
// 255 (unlike every colour). N is a bin's width in component units.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/include/StereoRecords.h"
#include "photo/stereo/DepthCue.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The bin layouts of the two models.
struct ColorBinLayout {
  int32_t nBinWidth;          // N
  int32_t nShift;             // component >> nShift is the component's bin
  int32_t nBinsPerComponent;  // 256 / N
  int32_t nMergeDistance;     // largest |dY| + |dU| + |dV| from a seed that merges
};
inline constexpr ColorBinLayout kColorBinLayouts[] = {
    {16, 4, 16, 16},
    {32, 5, 8, 32},
};
constexpr const ColorBinLayout& ColorBinLayoutOf(int32_t binWidth) {
  for (const ColorBinLayout& layout : kColorBinLayouts)
    if (layout.nBinWidth == binWidth) return layout;
  throw "no bin layout for this width";  // a compile-time error in a constant expression
}

// What one row of the map reads of the dominant colours: per colour k the
// bytes of nY, nU and nV repeated 16 times at 16 k, its weight (0..128)
// repeated 8 times at 8 k, and the fixed-point constants.
struct ColorMapVectors {
  const uint8_t* pColorY = nullptr;
  const uint8_t* pColorU = nullptr;
  const uint8_t* pColorV = nullptr;
  const int16_t* pColorWeight = nullptr;
  int32_t nColorCount = 0;
  int32_t nOutputShift = 7;
  int32_t nDistanceScale = 127;
  int32_t nDistanceShift = 6;
};

// `width` pixels of one map row from a luma row and the chroma rows (one
// chroma sample for two pixels): per colour d = min(255, ceil(|dY| / 2) +
// |dU| + |dV|), s = (scale d) >> shift, v = (32640 - w (255 - s)) >> output
// shift, limited to 0..255; the pixel takes the least v (255 with no colour).
// The SSE2 form does 16 pixels at a time with saturating byte arithmetic.
void ColorMapRow_c(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                   const ColorMapVectors& colors);
void ColorMapRow_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                      const ColorMapVectors& colors);

// The rows [begin, end) that work item `index` of `count` computes of a map
// `height` rows high: bands of an even number of rows, the last item taking
// what is left (all of it when height < count).
struct RowBand {
  int32_t nBegin;
  int32_t nEnd;
};
RowBand ColorModelRowBand(int32_t height, int32_t count, int32_t index);

template <int N>
class ColorModel {
 public:
  static constexpr const ColorBinLayout& kLayout = ColorBinLayoutOf(N);

  // The argument block of one work item, rewritten before every dispatch
  // but for the first two fields. The four scratch blocks hold 128 bytes,
  // room for the vectors of 8 colours.
  struct ThreadParam {
    int32_t nThreadIndex = 0;
    ColorModel* pModel = nullptr;
    int32_t nWidth = 0;  // also the map's pitch
    int32_t nHeight = 0;
    int32_t nPitch = 0;  // luma pitch; the chroma planes' is half of it
    const uint8_t* pY = nullptr;
    const uint8_t* pU = nullptr;
    const uint8_t* pV = nullptr;
    uint8_t* pOut = nullptr;
    int32_t nOutputShift = 7;
    const HistogramUnit* pColors = nullptr;
    int32_t nColorCount = 0;
    int32_t nDistanceScale = 127;
    int32_t nDistanceShift = 6;
    const int32_t* pnColorWeight = nullptr;
    uint8_t* pColorY = nullptr;
    uint8_t* pColorU = nullptr;
    uint8_t* pColorV = nullptr;
    int16_t* pColorWeight = nullptr;
  };

  // One work item per suggested thread, bound to ColorModelMultiCore;
  // nothing else is allocated (std::bad_alloc).
  ColorModel();
  ~ColorModel();
  ColorModel(const ColorModel&) = delete;
  ColorModel& operator=(const ColorModel&) = delete;

  // The map's size (the owner's 16-aligned size): (re)allocates the
  // histogram, the colour list, the weights and the scratch blocks, then
  // clears the histogram (std::bad_alloc).
  void Initialize(int32_t width, int32_t height);
  void ClearHistogram();
  // Not owned; without one each work item runs on a private pool.
  void SetThreadPool(PThreadPool* pool);

  static int32_t BinIndex(int32_t y, int32_t u, int32_t v) {
    const int32_t s = kLayout.nShift, b = kLayout.nBinsPerComponent;
    return ((y & 255) >> s) * b * b + ((u & 255) >> s) * b + ((v & 255) >> s);
  }
  // The centre of component bin `bin`.
  static int32_t BinCentre(int32_t bin) { return N * bin + N / 2; }
  // One sample: its weight only, or its weight and its weighted components.
  void AddWeight(int32_t y, int32_t u, int32_t v, int32_t weight) { m_pnBinWeight[BinIndex(y, u, v)] += weight; }
  void AddSample(int32_t y, int32_t u, int32_t v, int32_t weight) {
    const int32_t b = BinIndex(y, u, v);
    m_pnBinWeight[b] += weight;
    m_plSumY[b] += int64_t{weight} * y;
    m_plSumU[b] += int64_t{weight} * u;
    m_plSumV[b] += int64_t{weight} * v;
  }

  // The dominant colours, heaviest first (room for m_nMaxColorCount in
  // `out`, which is zeroed first), their number in `count`; false, `count`
  // untouched, when every bin of `binWeights` is empty.
  bool GetMergedDominateColors(HistogramUnit* out, int32_t* count, int32_t* binWeights);
  // The dominant colours into m_pColors, then the similarity map over
  // m_nWidth x m_nHeight (pitch m_nWidth) on the work items. False, the map
  // zeroed, when there is no colour.
  bool ComputeColorMap(unsigned char* map, DepthCueImage planes, int32_t pitch);
  static void* ColorModelMultiCore(void* argument);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nBinCount = 0;
  int32_t m_nMaxColorCount = 0;
  int32_t m_nColorCount = 0;
  int32_t* m_pnBinWeight = nullptr;
  int64_t* m_plSumY = nullptr;
  int64_t* m_plSumU = nullptr;
  int64_t* m_plSumV = nullptr;
  HistogramUnit* m_pColors = nullptr;  // 8 entries
  int32_t* m_pnColorWeight = nullptr;  // 8 entries, 0..128
  int32_t m_bReady = 0;                // a work item does nothing while it is clear
  int32_t m_nThreadCount = 0;
  std::unique_ptr<ThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pShells;

 private:
  static void RunShare(const ThreadParam& p);
  void FreeArrays();
};

extern template class ColorModel<16>;
extern template class ColorModel<32>;

}  // namespace VX_PHOTO_NS
}  // namespace photo
