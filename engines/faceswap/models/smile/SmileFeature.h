// What the smile classifiers see of a grey patch: one feature of any of the
// three kinds (Haar, edge-orientation histogram, local binary pattern), the
// patch with the precomputed tables all three need, and the single index
// space that numbers a training pool's features in the order Haar, EOH, LBP.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/models/smile/EOHFeature.h"
#include "faceswap/models/smile/HaarFeature.h"
#include "faceswap/models/smile/LBPFeature.h"

namespace yoska {

enum SmileFeatureType : int32_t { kSmileHaar = 0, kSmileEoh = 1, kSmileLbp = 2 };

// Only the member of `featureType`'s kind is meaningful. A feature built for
// a size and not filled (an index outside the space) has type -1 and zero
// rectangles; it evaluates to 0.0.
struct SmileFeature {
  int32_t featureType = -1;
  HaarFeature haar;
  EOHFeatureFormat eoh;
  LBPFeatureFormat lbp;
  QvSize sampleSize{0, 0};

  SmileFeature() = default;
  explicit SmileFeature(const QvSize& size) : haar(size), sampleSize(size) {}
};

// A kind line ("HAAR", "EOH", "LBP") and that kind's lines; a feature of
// another type writes nothing. Input reads one whole line: a line starting
// with "HAAR", "EOH" or "LBP" selects the kind and its lines are read (the
// Haar ones for `haar`'s own sample size); any other line is consumed and
// nothing changes. Numbers are read and written in the "C" locale.
std::ostream& operator<<(std::ostream& out, const SmileFeature& feature);
std::istream& operator>>(std::istream& in, SmileFeature& feature);

// The source's region of interest into the destination's, as grey. Both
// images must be usable (pixels, 1, 3 or 4 channels, positive size, a
// non-empty region inside the image), their regions of equal size and the
// destination grey; false, nothing changed, otherwise. A 3- or 4-channel
// source is converted whole from its first pixel, so the destination must be
// at least as large as the source.
bool qvConvertImageToGray(const QvImage* src, QvImage* dst);

// One patch with the tables of all three kinds. Valid when the source,
// converted to grey at its full size, succeeded: its region of interest
// must cover the whole image. An invalid sample owns nothing and evaluates
// every feature to 0.0. Haar and EOH evaluation only read the sample; LBP
// evaluation sets and resets its copy's region, one thread at a time.
class SmileSample {
 public:
  SmileSample(const QvImage* image, int32_t label);
  ~SmileSample();
  SmileSample(const SmileSample&) = delete;
  SmileSample& operator=(const SmileSample&) = delete;

  float CalculateFeature(const SmileFeature& feature) const {
    if (!valid) return 0.0f;
    switch (feature.featureType) {
      case kSmileHaar:
        return haarSample->CalculateFeature(feature.haar.offsets);
      case kSmileEoh:
        return eohSample->CalculateFeature(feature.eoh);
      case kSmileLbp:
        return lbpSample->CalculateFeature(feature.lbp);
      default:
        return 0.0f;
    }
  }

  int32_t label;  // training class: 1 or more counts as positive
  bool valid = false;
  HaarTrainingSample* haarSample = nullptr;
  EOHSample* eohSample = nullptr;
  LBPSample* lbpSample = nullptr;
};

// The feature sets of one training pool and their index space. Built
// empty; the pool fills the three generators' lists once, and indices stay
// valid while it lives.
class SmileFeatureGenerator {
 public:
  SmileFeatureGenerator(const QvSize& size, const char* cachePath, bool useHaar, bool useEoh, bool useLbp);
  SmileFeatureGenerator(const SmileFeatureGenerator&) = delete;
  SmileFeatureGenerator& operator=(const SmileFeatureGenerator&) = delete;

  // False, `out` untouched, for a disabled kind; otherwise `out` = the
  // index within the kind, and whether it lies in the kind's range.
  bool ConvertIndexToHaarIndex(int32_t index, int32_t& out) const;
  bool ConvertIndexToEOHIndex(int32_t index, int32_t& out) const;
  bool ConvertIndexToLBPIndex(int32_t index, int32_t& out) const;
  // Indices in the space: H + E + L of the enabled kinds.
  int64_t GetFeatureCount() const { return HaarCount() + EohCount() + LbpCount(); }

  SmileFeature GetFeature(int32_t index) const;
  // values[k] = the feature on samples[k] (null samples give 0.0); nothing
  // is written for an index outside the space.
  void CalculateFeature(const std::vector<SmileSample*>& samples, int32_t index, float* values) const;
  // Reserved: nothing precomputed.
  bool PreCalculate(const std::vector<SmileSample*>& samples) const;

  QvSize sampleSize;
  std::string cachePath;  // the pool's feature cache; never opened here
  HaarFeatureGenerator haarGenerator;
  EOHFeatureGenrator eohGenerator;
  LBPFeatureGenrator lbpGenerator;
  bool useHaar;
  bool useEoh;
  bool useLbp;

 private:
  int64_t HaarCount() const { return useHaar ? int64_t(haarGenerator.GetFeatureSize()) : 0; }
  int64_t EohCount() const { return useEoh ? int64_t(eohGenerator.GetFeatureSize()) : 0; }
  int64_t LbpCount() const { return useLbp ? int64_t(lbpGenerator.GetFeatureSize()) : 0; }
};

}  // namespace yoska
