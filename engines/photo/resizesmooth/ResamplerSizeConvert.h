// The photo engines' resizer: planes of one sample type (8-bit, signed
// 16-bit, unsigned 16-bit, float; one, three or four interleaved channels)
// from one source size to one destination size, both fixed by Initialize.
// Exact halving and doubling of one-channel 8-bit and signed 16-bit planes
// run on the engine's own integer passes (ResamplerSizeConvertRows.h) split
// over the slices; everything else (Lanczos, cubic, super-sampling ...) goes
// to the image primitives' square-pixel resampler, whole or in destination
// bands over the slices. The utility library's engutil::SizeConvert is
// another resizer (its own bilinear, super-sampling and nearest passes, its
// own algorithm numbers).
//
// Sizes and steps count samples of the plane's type. One object runs one
// resize at a time: the sizes, the job kind and the slice records are the
// object's. The multi-threaded operations answer false when a slice's turn
// failed (its rows were not written) and throw std::bad_alloc when one ran
// out of memory (ThreadTool.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/resize/SizeConvertRows.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::RowSlice;

// The photo engines' algorithm numbers (engutil::Ambrel_Resize_Algorithm
// numbers the utility library's resizer).
enum ResamplerAlgorithm {
  RESIZE_LANCZOS = 0,
  RESIZE_BILINEAR = 1,
  RESIZE_SUPER_SAMPLING = 2,
  RESIZE_CUBIC = 3,
  RESIZE_NEAREST = 4,
};

// The pass a job's slices run (SizeConvertMultiCore).
enum SizeConvertJob : int32_t {
  kJobHalf8 = 1,              // destination rows
  kJobHorizontalTwice8 = 2,   // pass rows
  kJobVerticalTwice8 = 3,     // pass rows, row 0 excluded
  kJobHalf16 = 4,
  kJobHorizontalTwice16 = 5,
  kJobVerticalTwice16 = 6,
  kJobBandFloat = 7,          // one destination band per slice
  kJobBand8 = 8,
};

class ResamplerSizeConvert;

struct SizeConvertSliceParameter {
  ResamplerSizeConvert* pOwner;
  int32_t nSliceIndex;
  const uint8_t* pSrc8;
  uint8_t* pDst8;
  const int16_t* pSrc16;
  int16_t* pDst16;
  // The doubling passes' rows: width, count and the two steps.
  int32_t nPassWidth;
  int32_t nPassRows;
  int32_t nPassSrcStep;
  int32_t nPassDstStep;
  const float* pSrc32f;
  float* pDst32f;
  // The band jobs' resampler code and channel count.
  int32_t nInterpolation;
  int32_t nChannels;
};

// The band of destination rows of slice `index` of `slices`: first row
// rint(index H / slices) and end row rint((index + 1) H / slices), in single
// precision, halves to even.
RowSlice SizeConvertBand(int32_t index, int32_t slices, int32_t height);

class ResamplerSizeConvert : public engutil::SizeConvertSizes {
 public:
  // One slice record and one shell per suggested thread (engutil::g_cpu_count),
  // each shell bound to SizeConvertMultiCore with its record.
  ResamplerSizeConvert();
  ~ResamplerSizeConvert();
  ResamplerSizeConvert(const ResamplerSizeConvert&) = delete;
  ResamplerSizeConvert& operator=(const ResamplerSizeConvert&) = delete;

  // Initialize: the six sizes, stored unchecked (SizeConvertSizes).

  // Not owned. Given to as many shells as the suggested thread number now
  // says (at most the shells there are); a shell without a pool runs on a
  // private one-worker pool of its own.
  void SetThreadPool(PThreadPool* pool);
  // How many slices a job uses, clamped into 1 ... the number of shells.
  void SetUsedThreadNumber(int32_t count);
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }
  int32_t GetSliceCount() const { return m_nSliceCount; }

  // The whole plane: equal sizes copy the rows whatever the algorithm;
  // otherwise by sample type and algorithm (one channel exact halves and
  // doubles of 8-bit and signed 16-bit planes by the integer passes with
  // RESIZE_BILINEAR, super-sampling of 8-bit and cubic of float planes in
  // bands, the rest whole by the resampler). An unknown algorithm or a
  // channel count other than 1, 3 or 4 leaves the destination as it was.
  bool Resize(const uint8_t* src, uint8_t* dst, ResamplerAlgorithm algorithm, int32_t channels);
  bool Resize(const int16_t* src, int16_t* dst, ResamplerAlgorithm algorithm, int32_t channels);
  bool Resize(const uint16_t* src, uint16_t* dst, ResamplerAlgorithm algorithm, int32_t channels);
  bool Resize(const float* src, float* dst, ResamplerAlgorithm algorithm, int32_t channels);

  // The resampler over the whole planes with the interpolation code (1, 2,
  // 4, 8, 16), factors destination / source per axis and no shift; four
  // channels resize the first three and leave the destination's fourth
  // samples untouched. Nothing happens when a size is 0, the buffer size
  // query fails or a step in bytes does not fit 32 bits.
  void ResizeByIpp(const int16_t* src, int16_t* dst, int32_t interpolation, int32_t channels);
  void ResizeByIpp(const uint16_t* src, uint16_t* dst, int32_t interpolation, int32_t channels);
  // The same for destination band `band` of `bands` (SizeConvertBand).
  void ResizeByIpp(const uint8_t* src, uint8_t* dst, int32_t interpolation, int32_t channels, int32_t band,
                   int32_t bands);
  void ResizeByIpp(const float* src, float* dst, int32_t interpolation, int32_t channels, int32_t band,
                   int32_t bands);
  // One band per used slice (jobs 8 and 7).
  bool ResizeByIppMultiThread(const uint8_t* src, uint8_t* dst, int32_t interpolation, int32_t channels);
  bool ResizeByIppMultiThread(const float* src, float* dst, int32_t interpolation, int32_t channels);

  // The exact halving of a one-channel plane (jobs 1 and 4): the source is
  // twice the destination.
  bool BilinearHalfSize(const uint8_t* src, uint8_t* dst);
  bool BilinearHalfSize(const int16_t* src, int16_t* dst);
  // The exact doubling of a one-channel plane of the source size: each row
  // doubled into a temporary plane of source-height rows at the destination
  // step, rows 0 and 2H - 1 copied from it, the rows between by the vertical
  // pass.
  bool BilinearTwiceSizeFast(const uint8_t* src, uint8_t* dst);
  bool BilinearTwiceSizeFast(const int16_t* src, int16_t* dst);
  // `rows` rows of `width` samples, each to 2 width (jobs 2 and 5).
  bool BilinearHorizontalTwiceSizeFast(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                                       int32_t srcStep, int32_t dstStep);
  bool BilinearHorizontalTwiceSizeFast(const int16_t* src, int16_t* dst, int32_t width, int32_t rows,
                                       int32_t srcStep, int32_t dstStep);
  // `rows` rows to 2 rows: row 0 and row rows - 1 copied to rows 0 and
  // 2 rows - 1, the pairs between by jobs 3 and 6.
  bool BilinearVerticalTwiceSizeFast(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                                     int32_t srcStep, int32_t dstStep);
  bool BilinearVerticalTwiceSizeFast(const int16_t* src, int16_t* dst, int32_t width, int32_t rows,
                                     int32_t srcStep, int32_t dstStep);

  // Single rows on the calling thread (ResamplerSizeConvertRows.h).
  static void BilinearHalfFastRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width);
  static void BilinearHalfFastRow(const int16_t* upper, const int16_t* lower, int16_t* out, int32_t width);
  static void BilinearHorizontalTwiceFastRow(const uint8_t* in, uint8_t* out, int32_t width);
  static void BilinearHorizontalTwiceFastRow(const int16_t* in, int16_t* out, int32_t width);
  static void BilinearVerticalTwiceFastRow(const uint8_t* upper, const uint8_t* lower, uint8_t* first,
                                           uint8_t* second, int32_t width);
  static void BilinearVerticalTwiceFastRow(const int16_t* upper, const int16_t* lower, int16_t* first,
                                           int16_t* second, int32_t width);

  // Shrinks a one-byte mask without losing a set pixel: equal sizes copy,
  // an exact half ORs each 2 x 2 block, anything else ORs the four source
  // pixels around each destination centre (engutil::FillMaskPairs, whose
  // indices stay inside the source, so an enlargement is safe too). Nothing
  // happens unless the destination, and for the table form the source, has
  // both sides above 0. Throws std::bad_alloc when the tables cannot be had.
  void DownScaleMaskExtended(const uint8_t* src, uint8_t* dst);

  // The slice worker: runs the owner's job kind on the record's share; a
  // null record does nothing.
  static void* SizeConvertMultiCore(void* param);

  int32_t m_nJobKind = 0;
  int32_t m_nUsedThreadNumber = 1;
  int32_t m_nSliceCount = 0;
  std::unique_ptr<SizeConvertSliceParameter[]> m_pSliceParameters;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShells;
  PThreadPool* m_pThreadPool = nullptr;

 private:
  template <typename T>
  void CopyRows(const T* src, T* dst, int32_t channels) const;
  template <typename T>
  bool ResizePlane(const T* src, T* dst, ResamplerAlgorithm algorithm, int32_t channels);
  template <typename T>
  void ResizeBandByIpp(const T* src, T* dst, int32_t interpolation, int32_t channels, RowSlice band);
  template <typename T>
  bool TwiceSize(const T* src, T* dst);
  template <typename T>
  bool VerticalTwice(const T* src, T* dst, int32_t width, int32_t rows, int32_t srcStep, int32_t dstStep);
  // Fills the pass fields of the used records, sets the job kind and runs
  // the used shells (ForkJoin).
  bool RunJob(int32_t job, const SizeConvertSliceParameter& pass);
  void RunSlice(const SizeConvertSliceParameter& slice);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
