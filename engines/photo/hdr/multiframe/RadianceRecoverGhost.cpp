// The ghost-aware merge of a frame against the reference, and the finish
// of the map.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"
#include "photo/hdr/multiframe/RadianceRecover.h"

namespace photo {
// Rates each pixel of a frame from 0 to 255 by how far it disagrees with the reference beyond what
// the two level distributions explain, then merges the frame with that rating at hand. Clamped
// histograms of both frames yield level mappings in both directions, the mappings yield the ghost
// map, and the map goes to MergeRows. Each stage fills threadParams and then calls RunWorkers; the
// tables it shares are locals of the calling method, so the workers must be done with them when
// RunWorkers returns. The ghost map lives for one SetSourceForGhostFree call. GhostRemoval belongs
// after the last frame, as it turns the accumulated map into RGBE.
inline namespace VX_PHOTO_NS {

namespace {

constexpr int kGhostLevels = RadianceRecover::kLevels;
constexpr int kMapEntries = RadianceRecover::kMapEntries;
constexpr uint8_t kFullGhost = 255;
// The float nearest ln 10^-10: a pixel below it is a full ghost.
constexpr float kGhostFloor = -23.02585f;

// The level clamps of histograms and ghost maps. A bound outside 0 ... 255
// would count past the histogram's bins and index past the mapping blocks.
struct LevelClamp {
  // Both bounds are clamped separately, so low may still end up above high.
  explicit LevelClamp(const MultiFrameHDRInternalParameter& parameter)
      : low(std::clamp(parameter.intensityLow, 0, kGhostLevels - 1)),
        high(std::clamp(parameter.intensityHigh, 0, kGhostLevels - 1)) {}
  // Minimum and maximum are used because std::clamp is undefined when low exceeds high. Here high
  // wins: with low 200 and high 50, each level becomes 50.
  int operator()(int level) const { return std::min(std::max(level, low), high); }
  int low, high;
};

// One mapping block: entry 0 the target's lowest occupied level, entry
// m + 1 the first target level whose cumulative count reaches the source's
// at m. The search never moves back.
void MatchLevels(const int64_t* source, const int64_t* target, uint8_t* block) {
  // Comparing raw counts works because both histograms cover the same width x height pixels. If
  // the source has 500 pixels up to level 10 and the target has 480 up to level 39 and 520 up to
  // level 40, entry 11 becomes 40. Source levels below the first occupied one have count 0 and get
  // the target's lowest occupied level.
  int t = 0;
  while (t < kGhostLevels && target[t] == 0) ++t;
  // With no pixels at all the search runs off the end, so the result is held at the last level.
  block[0] = uint8_t(std::min(t, kGhostLevels - 1));
  for (int m = 0; m < kGhostLevels; ++m) {
    while (t < kGhostLevels && target[t] < source[m]) ++t;
    block[m + 1] = uint8_t(std::min(t, kGhostLevels - 1));
  }
}

// The neighbour lookups step past both ends of a block: level 0 asks for entry -1 and gets entry
// 0.
inline int Entry(const uint8_t* block, int index) { return block[std::clamp(index, 0, kMapEntries - 1)]; }

// How far level u lies outside the range its neighbours map to: the
// matched range of the other frame's level v, in `map` of v's frame.
inline int OutsideRange(int u, int v, const uint8_t* map) {
  // Because entries are shifted by one, u + 2 holds the match of level u + 1 and u - 1 holds the
  // match of level u - 2. For u = 100 with matches 60 and 57 there, v = 58 gives 0, v = 63 gives 3
  // and v = 50 gives 7.
  return std::max(std::max(v - Entry(map, u + 2), Entry(map, u - 1) - v), 0);
}

// Drops the frame's ghost map on every way out of a merge step.
struct GhostMapScope {
  // Holds a reference to the pointer, not its value, so a buffer allocated after the scope was
  // opened is the one released.
  explicit GhostMapScope(uint8_t*& map) : map(map) {}
  ~GhostMapScope() { curve_memory::Release(map); }
  // A copy would release the same map a second time.
  GhostMapScope(const GhostMapScope&) = delete;
  GhostMapScope& operator=(const GhostMapScope&) = delete;
  uint8_t*& map;
};

}  // namespace

// The steps build on one another: the mappings need both frames' histograms, the ghost map needs
// the mappings, and the merge reads the ghost map. An exception in any of them still drops the map
// through the scope.
void RadianceRecover::SetSourceForGhostFree(MHDRImagePlanar* image, int32_t imageIndex, MHDRImagePlanar* reference,
                                            int32_t referenceIndex) {
  const float imageExposure = exposures[imageIndex];
  const float referenceExposure = exposures[referenceIndex];
  const float logExposure = std::log(imageExposure);
  // Log radiance per plane and level: the curve gives the log of the exposure, and subtracting the
  // log of the exposure time leaves the light itself. A curve value of 0.693 at exposure 4 becomes
  // 0.693 - 1.386 = -0.693.
  float logTable[3 * kGhostLevels];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < kGhostLevels; ++v) logTable[c * kGhostLevels + v] = inverseCameraCurve[c][v] - logExposure;
  uint8_t referenceToImage[3 * kMapEntries];
  uint8_t imageToReference[3 * kMapEntries];
  GetPixelValueMapping(image, imageExposure, reference, referenceExposure, referenceToImage, imageToReference);

  GhostMapScope scope(ghostMap);
  curve_memory::Release(ghostMap);
  // A negative stride or height would turn into a huge unsigned size, so it counts as 0. The map
  // uses this object's stride, not that of either frame.
  ghostMap = curve_memory::Allocate<uint8_t>(uint64_t(std::max(stride, 0)) * uint64_t(std::max(height, 0)));
  ConstructGhostMapMultiThread(image, imageExposure, reference, referenceExposure, referenceToImage,
                               imageToReference);
  ConstructGhostFreeRadianceMapMultiThread(image, imageExposure, reference, referenceExposure, logTable);
}

// The exposures are not needed, because the mapping comes from the ranks of the levels alone:
// equal cumulative counts are taken to mean equal light. Planes are handled one after another,
// each with a full round of the workers.
void RadianceRecover::GetPixelValueMapping(MHDRImagePlanar* image, float /*imageExposure*/,
                                           MHDRImagePlanar* reference, float /*referenceExposure*/,
                                           uint8_t* referenceToImageMap, uint8_t* imageToReferenceMap) {
  constexpr uint64_t kPerWorker = 2 * kGhostLevels;
  for (int c = 0; c < 3; ++c) {
    // Every worker's pair is had before the first is signalled: running out
    // of memory half-way would otherwise leave signalled workers counting
    // into histograms that the exception frees.
    curve_memory::PoolArray<int32_t> histograms(uint64_t(threadCount) * kPerWorker);
    // Workers only increment, so the counters must start at 0.
    std::memset(histograms.data, 0, size_t(threadCount) * kPerWorker * sizeof(int32_t));
    for (int32_t k = 0; k < threadCount; ++k) {
      ThreadParam& p = threadParams[k];
      p.image = image;
      p.reference = reference;
      p.channel = c;
      // Worker k gets 512 counters of its own, the image's 256 first and the reference's after
      // them, so counting needs no lock.
      p.imageHistogram = histograms.data + k * kPerWorker;
      p.referenceHistogram = p.imageHistogram + kGhostLevels;
    }
    RunWorkers(kCommandHistogram);
    // The totals are 64-bit, since the sum over workers may exceed what one 32-bit counter holds.
    int64_t imageCount[kGhostLevels] = {}, referenceCount[kGhostLevels] = {};
    for (int32_t k = 0; k < threadCount; ++k) {
      ThreadParam& p = threadParams[k];
      for (int v = 0; v < kGhostLevels; ++v) {
        imageCount[v] += p.imageHistogram[v];
        referenceCount[v] += p.referenceHistogram[v];
      }
      // The histograms are freed at the end of this pass, so no worker parameter may keep pointing
      // into them.
      p.imageHistogram = p.referenceHistogram = nullptr;
    }
    // Turns counts per level into counts up to and including that level, the form MatchLevels
    // expects.
    for (int v = 1; v < kGhostLevels; ++v) {
      imageCount[v] += imageCount[v - 1];
      referenceCount[v] += referenceCount[v - 1];
    }
    // The same search runs with the roles swapped. Both directions are kept because
    // ConstructGhostMap tests each pixel both ways.
    MatchLevels(referenceCount, imageCount, referenceToImageMap + c * kMapEntries);
    MatchLevels(imageCount, referenceCount, imageToReferenceMap + c * kMapEntries);
  }
}

// Adds rows first to end - 1 to the given counters without clearing them. Both frames are read as
// 8-bit planes over this object's width, each with its own stride, so both must cover the full
// width and height.
void RadianceRecover::CollectIntensityHistogram(MHDRImagePlanar* image, MHDRImagePlanar* reference,
                                                int32_t* imageHistogram, int32_t* referenceHistogram,
                                                int32_t channel, int32_t first, int32_t end) {
  const LevelClamp clamp(internalParameter);
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* z = image->planes[channel] + int64_t(y) * image->stride;
    const uint8_t* r = reference->planes[channel] + int64_t(y) * reference->stride;
    for (int32_t x = 0; x < width; ++x) {
      ++imageHistogram[clamp(z[x])];
      ++referenceHistogram[clamp(r[x])];
    }
  }
}

void RadianceRecover::ConstructGhostMapMultiThread(MHDRImagePlanar* image, float imageExposure,
                                                   MHDRImagePlanar* reference, float referenceExposure,
                                                   const uint8_t* referenceToImageMap,
                                                   const uint8_t* imageToReferenceMap) {
  ShareFrames(image, imageExposure, reference, referenceExposure);
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    p.referenceToImageMap = referenceToImageMap;
    p.imageToReferenceMap = imageToReferenceMap;
  }
  RunWorkers(kCommandGhostMap);
}

// Sums two penalties over the three planes: levels outside the range their neighbours map to, and
// levels in the wrong order for the exposures. The clamp must be the one used for the histograms,
// or levels would be looked up that were never counted.
void RadianceRecover::ConstructGhostMap(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                        float referenceExposure, const uint8_t* referenceToImageMap,
                                        const uint8_t* imageToReferenceMap, int32_t first, int32_t end) {
  const LevelClamp clamp(internalParameter);
  // The longer exposure must not record the darker level.
  const bool imageLonger = imageExposure > referenceExposure;
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* z[3];
    const uint8_t* r[3];
    FrameRows(image, y, z);
    FrameRows(reference, y, r);
    uint8_t* out = ghostMap + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      int mismatch = 0, order = 0;
      for (int c = 0; c < 3; ++c) {
        const int u = clamp(z[c][x]), v = clamp(r[c][x]);
        // A pixel is tested from image to reference and back, and the two distances are added
        // before squaring, so a disagreement seen both ways weighs four times one seen once at the
        // same distance.
        const int a = OutsideRange(u, v, imageToReferenceMap + c * kMapEntries);
        const int b = OutsideRange(v, u, referenceToImageMap + c * kMapEntries);
        mismatch += (a + b) * (a + b);
        // Equal exposures fall under the second case.
        if (imageLonger ? v > u : v < u) order += (v - u) * (v - u);
      }
      // The formula below would also give 0; this skips its exponential and power.
      if (mismatch == 0 && order == 0) {
        out[x] = 0;
        continue;
      }
      // Order errors weigh far more than range errors. A distance of 5 in each plane gives
      // mismatch 75 and m = -1, rated 24; a single order error of 3 levels with no mismatch gives
      // m = -4, rated 84.
      const float m = -float(mismatch) / 75.0f - float(order) / 2.25f;
      // The tenth root stretches the scale, so graded values reach about 230 at the floor and then
      // jump to 255.
      out[x] = m < kGhostFloor ? kFullGhost
                               : uint8_t(std::nearbyint((1.0f - std::pow(std::exp(m), 0.1f)) * 255.0f));
    }
  }
}

void RadianceRecover::ConstructGhostFreeRadianceMapMultiThread(MHDRImagePlanar* image, float imageExposure,
                                                               MHDRImagePlanar* reference, float referenceExposure,
                                                               const float* imageLogTable) {
  const float logReference = std::log(referenceExposure);
  float referenceLogTable[3 * kGhostLevels];
  float linearTable[3 * kGhostLevels];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < kGhostLevels; ++v) referenceLogTable[c * kGhostLevels + v] = inverseCameraCurve[c][v] - logReference;
  // The linear table is the exponential of the log table: -0.693 becomes a radiance of 0.5.
  for (int i = 0; i < 3 * kGhostLevels; ++i) linearTable[i] = std::exp(imageLogTable[i]);
  ShareFrames(image, imageExposure, reference, referenceExposure);
  ShareTables(imageLogTable, linearTable);
  // The tables are locals here, so these pointers are good only until this method returns.
  for (int32_t k = 0; k < threadCount; ++k) threadParams[k].referenceLogTable = referenceLogTable;
  RunWorkers(kCommandGhostFreeMerge);
}

void RadianceRecover::ConstructGhostFreeRadianceMap(MHDRImagePlanar* image, float imageExposure,
                                                    MHDRImagePlanar* reference, float /*referenceExposure*/,
                                                    const float* imageLogTable, const float* /*referenceLogTable*/,
                                                    const float* imageLinearTable, int32_t first, int32_t end) {
  // Relies on ghostMap being complete for these rows, so it may run only between the ghost map
  // step and the end of SetSourceForGhostFree.
  MergeRows(image, imageExposure, reference, imageLogTable, imageLinearTable, ghostMap, first, end);
}

// A radius of 0 or less leaves the map as it is.
void RadianceRecover::SmoothGhostMap(uint8_t* map, int32_t mapStride) {
  const int32_t radius = internalParameter.ghostMapSmoothRadius;
  if (radius <= 0) return;
  tool.Initialize(width, height);
  tool.BoundGradient(map, mapStride, radius);
}

// Does nothing once radianceReady is set. Otherwise the order matters: the map is normalized
// before it is packed into RGBE, and the temporary buffers go last.
void RadianceRecover::GhostRemoval() {
  if (radianceReady) return;
  NormalizeRadianceMapMultiThread();
  ConvertToRGBE();
  ReleaseTempBuffer();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
