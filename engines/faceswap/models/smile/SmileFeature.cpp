/*
 * Turns a patch into the tables that smile features are evaluated on, and maps one running index
 * to a feature of one of three kinds. A SmileSample makes a grey copy of its image and builds all
 * three tables from it, or stays invalid. SmileFeatureGenerator resolves an index by subtracting
 * the sizes of the preceding enabled kinds, then hands the work to that kind's generator. The
 * stream operators store a feature as a kind line followed by that kind's own text, and reading
 * relies on the same order.
 */
#include "faceswap/models/smile/SmileFeature.h"

#include <istream>
#include <memory>
#include <ostream>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/files/CNumericScope.h"

namespace yoska {

namespace {

// An image without pixels, of another channel count or whose region lies
// outside it would be read through null or past its rows.
bool UsableFeatureImage(const QvImage* image) {
  if (!image || !image->imageData || image->width <= 0 || image->height <= 0) return false;
  if (image->channels != 1 && image->channels != 3 && image->channels != 4) return false;
  const engutil::QvRect& r = image->roi;
  // The sums are taken in 64 bits: x = 2147483647 with width 1 would overflow 32 bits and could
  // pass as inside the image.
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= image->width &&
         int64_t(r.y) + r.height <= image->height;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SmileFeature& feature) {
  const engutil::CNumericScope cLocale;
  switch (feature.featureType) {
    case kSmileHaar:
      return out << "HAAR\n" << feature.haar;
    case kSmileEoh:
      return out << "EOH\n" << feature.eoh;
    case kSmileLbp:
      return out << "LBP\n" << feature.lbp;
    default:
      return out;
  }
}

std::istream& operator>>(std::istream& in, SmileFeature& feature) {
  const engutil::CNumericScope cLocale;
  std::string line;
  // At the end of the stream the feature keeps its former content, and the stream's failed state
  // tells the caller.
  if (!std::getline(in, line)) return in;
  // Only the prefix is compared, so a line that ends in a carriage return still selects its kind.
  if (line.compare(0, 4, "HAAR") == 0) {
    feature.featureType = kSmileHaar;
    in >> feature.haar;
  } else if (line.compare(0, 3, "EOH") == 0) {
    feature.featureType = kSmileEoh;
    in >> feature.eoh;
  } else if (line.compare(0, 3, "LBP") == 0) {
    feature.featureType = kSmileLbp;
    in >> feature.lbp;
  }
  return in;
}

bool qvConvertImageToGray(const QvImage* src, QvImage* dst) {
  if (!UsableFeatureImage(src) || !UsableFeatureImage(dst) || dst->channels != 1 || src->roi.width != dst->roi.width ||
      src->roi.height != dst->roi.height)
    return false;
  switch (src->channels) {
    case 1:
      // The primitive calls report success as 0, which becomes true here.
      return engutil::ippiCopy(src, dst) == 0;
    case 3:
      return engutil::ippiBGRToGray(src, dst) == 0;
    default:
      return engutil::ippiBGRAToGray(src, dst) == 0;
  }
}

SmileSample::SmileSample(const QvImage* image, int32_t sampleLabel) : label(sampleLabel) {
  // No image, or no grey copy of it: the sample holds no tables, and every
  // feature of it answers 0.
  if (!image) return;
  engutil::QvImagePtr grey(engutil::qvCreateImage(QvSize{image->width, image->height}, 8, 1));
  if (!grey || !qvConvertImageToGray(image, grey.get())) return;
  // Held until all three exist, so that a table that cannot be had leaves
  // nothing behind.
  std::unique_ptr<HaarTrainingSample> haar(new HaarTrainingSample(grey.get()));
  std::unique_ptr<EOHSample> eoh(new EOHSample(grey.get(), 8));
  std::unique_ptr<LBPSample> lbp(new LBPSample(grey.get(), 256));
  haarSample = haar.release();
  eohSample = eoh.release();
  lbpSample = lbp.release();
  // Set last, once the pointers are in place: CalculateFeature tests only this flag before it
  // dereferences a table.
  valid = true;
}

// The sample owns its tables; for an invalid one the pointers are still null, and deleting null
// does nothing.
SmileSample::~SmileSample() {
  delete haarSample;
  delete eohSample;
  delete lbpSample;
}

// The 8 and 256 given to the generators are the same values SmileSample passes to its tables; keep
// the two places in step. A null path becomes an empty string.
SmileFeatureGenerator::SmileFeatureGenerator(const QvSize& size, const char* path, bool haar, bool eoh, bool lbp)
    : sampleSize(size),
      cachePath(path ? path : ""),
      haarGenerator(size, path ? path : ""),
      eohGenerator(size, 8),
      lbpGenerator(size, 256),
      useHaar(haar),
      useEoh(eoh),
      useLbp(lbp) {}

bool SmileFeatureGenerator::ConvertIndexToHaarIndex(int32_t index, int32_t& out) const {
  if (!useHaar) return false;
  out = index;
  return index >= 0 && index < HaarCount();
}

// With 100 Haar features and 50 EOH features, index 120 becomes 20 and is accepted, while index 30
// becomes -70 and is refused, though `out` is written. With Haar disabled its count is 0, so EOH
// indices start at 0.
bool SmileFeatureGenerator::ConvertIndexToEOHIndex(int32_t index, int32_t& out) const {
  if (!useEoh) return false;
  const int64_t local = int64_t(index) - HaarCount();
  out = int32_t(local);
  return local >= 0 && local < EohCount();
}

// Both preceding kinds are subtracted: after 100 Haar and 50 EOH features, index 160 is LBP
// feature 10.
bool SmileFeatureGenerator::ConvertIndexToLBPIndex(int32_t index, int32_t& out) const {
  if (!useLbp) return false;
  const int64_t local = int64_t(index) - HaarCount() - EohCount();
  out = int32_t(local);
  return local >= 0 && local < LbpCount();
}

SmileFeature SmileFeatureGenerator::GetFeature(int32_t index) const {
  // Starts with type -1, which remains when no branch below accepts the index.
  SmileFeature feature(sampleSize);
  int32_t local = 0;
  if (useHaar && index >= 0 && index < HaarCount()) {
    feature.haar = *haarGenerator.Feature(size_t(index));
    feature.featureType = kSmileHaar;
  } else if (ConvertIndexToEOHIndex(index, local)) {
    feature.eoh = eohGenerator.Format(size_t(local));
    feature.featureType = kSmileEoh;
  } else if (ConvertIndexToLBPIndex(index, local)) {
    feature.lbp = lbpGenerator.Format(size_t(local));
    feature.featureType = kSmileLbp;
  }
  return feature;
}

void SmileFeatureGenerator::CalculateFeature(const std::vector<SmileSample*>& samples, int32_t index,
                                             float* values) const {
  // An invalid sample has no tables: its entries are null, which the
  // kinds' routines answer with 0.0.
  std::vector<HaarTrainingSample*> haar(samples.size(), nullptr);
  std::vector<EOHSample*> eoh(samples.size(), nullptr);
  std::vector<LBPSample*> lbp(samples.size(), nullptr);
  // The three lists stay parallel to `samples`, so entry k of `values` belongs to sample k even
  // when some samples are null.
  for (size_t k = 0; k < samples.size(); ++k) {
    if (!samples[k]) continue;
    haar[k] = samples[k]->haarSample;
    eoh[k] = samples[k]->eohSample;
    lbp[k] = samples[k]->lbpSample;
  }
  int32_t local = 0;
  if (useHaar && index >= 0 && index < HaarCount())
    haarGenerator.CalculateFeature(haar, uint32_t(index), values);
  else if (ConvertIndexToEOHIndex(index, local))
    eohGenerator.CalculateFeature(eoh, uint32_t(local), values);
  else if (ConvertIndexToLBPIndex(index, local))
    lbpGenerator.CalculateFeature(lbp, uint32_t(local), values);
}

bool SmileFeatureGenerator::PreCalculate(const std::vector<SmileSample*>&) const { return false; }

}  // namespace yoska
