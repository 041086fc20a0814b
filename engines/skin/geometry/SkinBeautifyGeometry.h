// The engine's small value types and owning buffers: point arithmetic, the
// growable scratch buffer, the loading thread's parameter, the resize
// switch and the order of spot candidates.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"

namespace skin {
inline namespace VX_SKIN_NS {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::QvRect;

inline QvPoint operator+(QvPoint a, QvPoint b) { return {a.x + b.x, a.y + b.y}; }
inline QvPoint operator-(QvPoint a, QvPoint b) { return {a.x - b.x, a.y - b.y}; }
// Each coordinate divided with truncation toward zero.
inline QvPoint operator/(QvPoint a, int d) { return {a.x / d, a.y / d}; }
inline QvPoint2D32f operator+(QvPoint2D32f a, QvPoint2D32f b) { return {a.x + b.x, a.y + b.y}; }
inline QvPoint2D32f operator-(QvPoint2D32f a, QvPoint2D32f b) { return {a.x - b.x, a.y - b.y}; }
inline QvPoint2D32f operator*(QvPoint2D32f a, float f) { return {a.x * f, a.y * f}; }
inline QvPoint2D32f qvPoint2D32f(QvPoint p) { return {float(p.x), float(p.y)}; }

// Scratch storage that only grows: one 16-byte-aligned block, freed with
// free(). A larger request frees the old block first and allocates anew.
template <typename T>
struct AdaptiveBuffer {
  AdaptiveBuffer() = default;
  ~AdaptiveBuffer() { Free(); }
  AdaptiveBuffer(const AdaptiveBuffer&) = delete;
  AdaptiveBuffer& operator=(const AdaptiveBuffer&) = delete;
  // Null (after printing "memory alloc fail: <error>") when `count`
  // elements cannot be had; the buffer is empty then.
  T* Reserve(size_t count) {
    if (count <= size) return data;
    Free();
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    data = static_cast<T*>(engutil::AllocAlignedOrReport(count * sizeof(T), 16));
    if (data != nullptr) size = count;
    return data;
  }
  void Free() {
    std::free(data);
    data = nullptr;
    size = 0;
  }
  T* data = nullptr;
  size_t size = 0;
};

// Rounded to the nearest integer (halves to even); a value that is not
// finite or lies beyond +-2^24 saturates, so that neither the conversion
// nor the sums and differences of a few such points overflow.
inline int RoundSaturated(double v) {
  constexpr double kLimit = 16777216.0;
  if (!(v > -kLimit)) return -int(kLimit);
  if (!(v < kLimit)) return int(kLimit);
  return int(std::nearbyint(v));
}

// Truncated toward zero, saturating the same way.
inline int TruncSaturated(double v) {
  constexpr double kLimit = 16777216.0;
  if (!(v > -kLimit)) return -int(kLimit);
  if (!(v < kLimit)) return int(kLimit);
  return int(v);
}

class SkinBeautify;

// The loading thread's parameter (the type's name is spelled so).
struct LoadModelThreadParamter {
  SkinBeautify* owner = nullptr;
  std::string cascadePath;
  std::string regressorPath;
};

// The resizer's interpolation: 1 bilinear, 2 super-sampling, 3 nearest
// neighbour.
enum Ambrel_Resize_Algorithm : int32_t {
  AMBREL_RESIZE_BILINEAR = 1,
  AMBREL_RESIZE_SUPER = 2,
  AMBREL_RESIZE_NEAREST = 3,
};

// The hardware thread count as the system reports it
// ("machdep.cpu.thread_count"); 1 when it reports none or cannot be read.
int32_t HostThreadCount();

// The source's region of interest into the destination's. False for a
// missing image, differing channel counts or another algorithm (nothing is
// resized then).
bool ResizeImage(const QvImage* source, QvImage* destination, Ambrel_Resize_Algorithm algorithm);

// A spot candidate of the automatic spot detection (detection coordinates).
struct CandidateSpotRegion {
  uint8_t peakValue = 0;
  QvPoint peakPoint{};
  QvRect rect{};
  int32_t area = 0;
  int32_t responseSum = 0;
  float visibility = 0;
  float score = 0;
};

// Best first: the higher score, on equal scores the lower peak (larger
// row). A NaN score sorts after every number, NaNs among themselves by
// row, so that the order stays strict and weak for the sort.
inline bool SpotCompareScore(const CandidateSpotRegion& a, const CandidateSpotRegion& b) {
  const bool an = std::isnan(a.score), bn = std::isnan(b.score);
  if (an || bn) return an && bn ? a.peakPoint.y > b.peakPoint.y : bn;
  return a.score > b.score || (a.score == b.score && a.peakPoint.y > b.peakPoint.y);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
