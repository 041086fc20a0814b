/*
 * Resizes sample planes between two fixed sizes, either with in-house row passes or with the Intel
 * primitives' resampler. A typed entry point settles on a copy, an integer pass, a banded resample
 * or one whole-plane call. Threaded work is described by a pass record, which RunJob copies into
 * the per-slice records before it starts the shells; each shell comes back through
 * SizeConvertMultiCore into RunSlice, which works out its own rows. Sizes, steps, job kind and
 * slice count are read from the object while slices run, so none of them may change until the fork
 * has joined. Mask shrinking stands apart and stays on the calling thread.
 */
#include "photo/resizesmooth/ResamplerSizeConvert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/ImagePrimitives.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvertRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// The resampler's codes for the algorithms, in their order.
constexpr int32_t kInterpolationOf[] = {
    IPPI_INTER_LANCZOS,  // RESIZE_LANCZOS
    IPPI_INTER_LINEAR,   // RESIZE_BILINEAR
    IPPI_INTER_SUPER,    // RESIZE_SUPER_SAMPLING
    IPPI_INTER_CUBIC,    // RESIZE_CUBIC
    IPPI_INTER_NN,       // RESIZE_NEAREST
};

// One signature for every sample type: source, its size, step and rectangle, then destination,
// step and rectangle, two scale factors, two shifts, the interpolation code and a scratch buffer.
// Both steps are in bytes here, unlike the sample counts used elsewhere.
template <typename T>
using ResizeForm = IppStatus (*)(const T*, IppiSize, int, IppiRect, T*, int, IppiRect, double, double, double,
                                 double, int, Ipp8u*);

// The one-, three- and four-channel forms of each sample type; four channels
// leave the destination's fourth samples alone.
template <typename T>
struct ResizeForms;
template <>
struct ResizeForms<uint8_t> {
  // The slots stand for one, three and four channels in that order, and FormFor depends on it; the
  // other specialisations must keep the same order.
  static constexpr ResizeForm<uint8_t> kForms[3] = {ippiResizeSqrPixel_8u_C1R, ippiResizeSqrPixel_8u_C3R,
                                                    ippiResizeSqrPixel_8u_AC4R};
};
template <>
struct ResizeForms<int16_t> {
  static constexpr ResizeForm<int16_t> kForms[3] = {ippiResizeSqrPixel_16s_C1R, ippiResizeSqrPixel_16s_C3R,
                                                    ippiResizeSqrPixel_16s_AC4R};
};
template <>
struct ResizeForms<uint16_t> {
  static constexpr ResizeForm<uint16_t> kForms[3] = {ippiResizeSqrPixel_16u_C1R, ippiResizeSqrPixel_16u_C3R,
                                                     ippiResizeSqrPixel_16u_AC4R};
};
template <>
struct ResizeForms<float> {
  static constexpr ResizeForm<float> kForms[3] = {ippiResizeSqrPixel_32f_C1R, ippiResizeSqrPixel_32f_C3R,
                                                  ippiResizeSqrPixel_32f_AC4R};
};

// Maps the channel count to a table slot, so 3 gives kForms[1] and 4 gives kForms[2]. A count such
// as 2 gives null, which the caller has to test before calling through it.
template <typename T>
ResizeForm<T> FormFor(int32_t channels) {
  switch (channels) {
    case 1:
      return ResizeForms<T>::kForms[0];
    case 3:
      return ResizeForms<T>::kForms[1];
    case 4:
      return ResizeForms<T>::kForms[2];
    default:
      return nullptr;
  }
}

// Asked again for each row call, so the choice follows the current state of the CPU probe rather
// than one stored at construction.
RowForm Form() { return engutil::g_cpu_count.HasSSE2() ? RowForm::kVector : RowForm::kPlain; }

// The pass pointers of a slice record for the sample type.
template <typename T>
const T* PassSource(const SizeConvertSliceParameter& s) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    return s.pSrc8;
  } else {
    // Reached for int16_t. A float instantiation would not compile, because this pointer type
    // would not match the return type; float jobs read pSrc32f directly.
    return s.pSrc16;
  }
}
template <typename T>
T* PassDestination(const SizeConvertSliceParameter& s) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    return s.pDst8;
  } else {
    return s.pDst16;
  }
}
// The overloads fill just the pair for their own sample type. The other pairs keep the nulls of
// the value-initialised record.
void SetPass(SizeConvertSliceParameter& s, const uint8_t* src, uint8_t* dst) {
  s.pSrc8 = src;
  s.pDst8 = dst;
}
void SetPass(SizeConvertSliceParameter& s, const int16_t* src, int16_t* dst) {
  s.pSrc16 = src;
  s.pDst16 = dst;
}
void SetPass(SizeConvertSliceParameter& s, const float* src, float* dst) {
  s.pSrc32f = src;
  s.pDst32f = dst;
}

// The pass fields of a row job, and of a band job.
template <typename T>
SizeConvertSliceParameter RowPass(const T* src, T* dst, int32_t width = 0, int32_t rows = 0, int32_t srcStep = 0,
                                  int32_t dstStep = 0) {
  // Value initialisation leaves the owner null and the slice index 0. That is harmless because
  // RunJob copies the pass fields alone and never these two.
  SizeConvertSliceParameter pass{};
  SetPass(pass, src, dst);
  pass.nPassWidth = width;
  pass.nPassRows = rows;
  pass.nPassSrcStep = srcStep;
  pass.nPassDstStep = dstStep;
  return pass;
}
template <typename T>
SizeConvertSliceParameter BandPass(const T* src, T* dst, int32_t interpolation, int32_t channels) {
  // No width, row count or step is set: band jobs take their geometry from the object's sizes.
  SizeConvertSliceParameter pass{};
  SetPass(pass, src, dst);
  pass.nInterpolation = interpolation;
  pass.nChannels = channels;
  return pass;
}

// The 64-bit row makes the product 64-bit as well. Row 50000 at a step of 50000 samples is offset
// 2,500,000,000, which a 32-bit product could not hold.
template <typename T>
T* Row(T* plane, int64_t row, int64_t step) {
  return plane + row * step;
}

// The three passes of a sample type over rows [first, end) of a share.
template <typename T>
void HalfRows(const ResamplerSizeConvert& owner, const T* src, T* dst, RowSlice rows) {
  // Destination row y is made from source rows 2y and 2y + 1, so row 3 reads rows 6 and 7. Slices
  // write separate rows and only read the source, so they need no further ordering.
  for (int64_t y = rows.first; y < rows.end; ++y) {
    const T* upper = Row(src, 2 * y, owner.m_nSrcStep);
    ResamplerSizeConvert::BilinearHalfFastRow(upper, upper + owner.m_nSrcStep, Row(dst, y, owner.m_nDstStep),
                                     owner.m_nDstWidth);
  }
}

template <typename T>
void HorizontalTwiceRows(const SizeConvertSliceParameter& pass, RowSlice rows) {
  const T* src = PassSource<T>(pass);
  T* dst = PassDestination<T>(pass);
  // Each row depends on its own source row alone, so the way rows are divided between slices
  // cannot change the result.
  for (int64_t r = rows.first; r < rows.end; ++r)
    ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(Row(src, r, pass.nPassSrcStep), Row(dst, r, pass.nPassDstStep),
                                                pass.nPassWidth);
}

template <typename T>
void VerticalTwiceRows(const SizeConvertSliceParameter& pass, RowSlice rows) {
  const T* src = PassSource<T>(pass);
  T* dst = PassDestination<T>(pass);
  // Step e blends source rows e - 1 and e into destination rows 2e - 1 and 2e. With 4 source rows,
  // e runs from 1 to 3 and fills rows 1 to 6; rows 0 and 7 are left to the caller. Starting at 1
  // keeps e - 1 inside the plane, and no two values of e write the same row, even where slices
  // meet.
  for (int64_t e = std::max(rows.first, 1); e < rows.end; ++e)
    ResamplerSizeConvert::BilinearVerticalTwiceFastRow(Row(src, e - 1, pass.nPassSrcStep), Row(src, e, pass.nPassSrcStep),
                                              Row(dst, 2 * e - 1, pass.nPassDstStep),
                                              Row(dst, 2 * e, pass.nPassDstStep), pass.nPassWidth);
}

// The primitives take steps as int, so a byte step is tested here before it is narrowed.
bool FitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

// A band's end is computed by the same expression as the next band's start, so neighbours meet
// without gap or overlap. For 10 rows in 4 slices the edges 0, 2.5, 5, 7.5 and 10 round to 0, 2,
// 5, 8 and 10, giving bands of 2, 3, 3 and 2 rows.
RowSlice SizeConvertBand(int32_t index, int32_t slices, int32_t height) {
  const float h = static_cast<float>(height), t = static_cast<float>(slices);
  const auto at = [&](int32_t i) { return static_cast<int32_t>(std::rint(static_cast<float>(i) * h / t)); };
  return {at(index), at(index + 1)};
}

// ---- set-up ----

ResamplerSizeConvert::ResamplerSizeConvert() {
  // Taken once and kept for the object's life: both arrays are sized from it, and it is the upper
  // bound for the used thread number and for SetThreadPool.
  m_nSliceCount = engutil::g_cpu_count.GetSuggestedThreadNumber();
  m_nUsedThreadNumber = m_nSliceCount;
  m_pSliceParameters = std::make_unique<SizeConvertSliceParameter[]>(m_nSliceCount);
  m_pThreadShells = std::make_unique<PThreadControlShell[]>(m_nSliceCount);
  for (int32_t i = 0; i < m_nSliceCount; ++i) {
    // The record holds a raw pointer to this object and the shell below a raw pointer to the
    // record. Neither may move, which is why the class cannot be copied and the array is never
    // reallocated.
    m_pSliceParameters[i].pOwner = this;
    m_pSliceParameters[i].nSliceIndex = i;
    m_pThreadShells[i].CreateThread_Run(&SizeConvertMultiCore, &m_pSliceParameters[i]);
  }
}

ResamplerSizeConvert::~ResamplerSizeConvert() {
  // The shells first (an array's elements go last to first): none runs a
  // record after this.
  m_pThreadShells.reset();
  // Records may go only now, since the shells were bound to their addresses.
  m_pSliceParameters.reset();
}

void ResamplerSizeConvert::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // The probe may have been run again since the shells were made.
  const int32_t count = std::min(engutil::g_cpu_count.GetSuggestedThreadNumber(), m_nSliceCount);
  // If the probe now suggests fewer threads than there are shells, the shells past the count keep
  // the pool setting they had.
  for (int32_t i = 0; i < count; ++i) m_pThreadShells[i].SetThreadPool(pool);
}

// A count past the workers would post to shells past the array, and one
// below 1 would run no slice and leave the output unwritten.
void ResamplerSizeConvert::SetUsedThreadNumber(int32_t count) { m_nUsedThreadNumber = std::clamp(count, 1, m_nSliceCount); }

// Used when both sizes agree, so the source width and height serve for both planes. Only the
// samples of each row are copied, not the padding up to the step: 100 pixels of three 16-bit
// channels are 600 bytes.
template <typename T>
void ResamplerSizeConvert::CopyRows(const T* src, T* dst, int32_t channels) const {
  if (m_nSrcWidth <= 0 || channels <= 0) return;
  const size_t bytes = static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(channels) * sizeof(T);
  for (int64_t y = 0; y < m_nSrcHeight; ++y) std::memcpy(Row(dst, y, m_nDstStep), Row(src, y, m_nSrcStep), bytes);
}

// ---- jobs ----

bool ResamplerSizeConvert::RunJob(int32_t job, const SizeConvertSliceParameter& pass) {
  // Fields are copied one by one because assigning the whole record would wipe pOwner and
  // nSliceIndex. All three pointer pairs are copied, so pointers left from an earlier job of
  // another type are replaced by null.
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    SizeConvertSliceParameter& slice = m_pSliceParameters[i];
    slice.pSrc8 = pass.pSrc8;
    slice.pDst8 = pass.pDst8;
    slice.pSrc16 = pass.pSrc16;
    slice.pDst16 = pass.pDst16;
    slice.nPassWidth = pass.nPassWidth;
    slice.nPassRows = pass.nPassRows;
    slice.nPassSrcStep = pass.nPassSrcStep;
    slice.nPassDstStep = pass.nPassDstStep;
    slice.pSrc32f = pass.pSrc32f;
    slice.pDst32f = pass.pDst32f;
    slice.nInterpolation = pass.nInterpolation;
    slice.nChannels = pass.nChannels;
  }
  // Must be set before the fork, as each slice reads it to choose its pass.
  m_nJobKind = job;
  return ForkJoin(m_pThreadShells.get(), m_nUsedThreadNumber);
}

// Has the plain function form that the shells call, and gets back to the object through the
// record's owner pointer.
void* ResamplerSizeConvert::SizeConvertMultiCore(void* param) {
  const auto* slice = static_cast<const SizeConvertSliceParameter*>(param);
  if (slice == nullptr) return nullptr;
  slice->pOwner->RunSlice(*slice);
  return nullptr;
}

void ResamplerSizeConvert::RunSlice(const SizeConvertSliceParameter& slice) {
  // The divisor is the same member that RunJob used as the number of shells to start, so the
  // shares together cover the whole range.
  const int32_t slices = m_nUsedThreadNumber, index = slice.nSliceIndex;
  const auto share = [&](int32_t rows) { return engutil::ShareRows(index, slices, rows, false); };
  switch (m_nJobKind) {
    case kJobHalf8:
      // Halving shares out destination rows and takes width and steps from the object, which is
      // why its pass record carries only pointers.
      HalfRows(*this, slice.pSrc8, slice.pDst8, share(m_nDstHeight));
      break;
    case kJobHorizontalTwice8:
      HorizontalTwiceRows<uint8_t>(slice, share(slice.nPassRows));
      break;
    case kJobVerticalTwice8:
      // The share is counted over all pass rows, row 0 included, so the slice that gets row 0
      // makes one pair fewer.
      VerticalTwiceRows<uint8_t>(slice, share(slice.nPassRows));
      break;
    case kJobHalf16:
      HalfRows(*this, slice.pSrc16, slice.pDst16, share(m_nDstHeight));
      break;
    case kJobHorizontalTwice16:
      HorizontalTwiceRows<int16_t>(slice, share(slice.nPassRows));
      break;
    case kJobVerticalTwice16:
      VerticalTwiceRows<int16_t>(slice, share(slice.nPassRows));
      break;
    case kJobBandFloat:
      // Band jobs pass index and slice count on instead of a row share, because their rows are
      // divided by SizeConvertBand. The pointer type selects the float or the 8-bit overload.
      ResizeByIpp(slice.pSrc32f, slice.pDst32f, slice.nInterpolation, slice.nChannels, index, slices);
      break;
    case kJobBand8:
      ResizeByIpp(slice.pSrc8, slice.pDst8, slice.nInterpolation, slice.nChannels, index, slices);
      break;
    default:
      break;
  }
}

// ---- the resampler ----

template <typename T>
void ResamplerSizeConvert::ResizeBandByIpp(const T* src, T* dst, int32_t interpolation, int32_t channels, RowSlice band) {
  // Has to come first, since the source sides are divisors for the scale factors below.
  if (HasEmptySide()) return;
  // Limits the band to the plane and makes its end no smaller than its start, so the height
  // computed below cannot be negative.
  band.first = std::clamp(band.first, 0, m_nDstHeight);
  band.end = std::clamp(band.end, band.first, m_nDstHeight);
  // Empty bands are normal when slices outnumber rows: 3 rows in 8 slices leave 5 bands empty and
  // give the other 3 one row each.
  if (band.end == band.first) return;
  const ResizeForm<T> form = FormFor<T>(channels);
  // Widened before multiplying so that the range test sees the true value. A float step of
  // 600,000,000 samples is 2,400,000,000 bytes, too large for int, and the resize is then skipped.
  const int64_t srcStep = int64_t{m_nSrcStep} * int64_t{sizeof(T)};
  const int64_t dstStep = int64_t{m_nDstStep} * int64_t{sizeof(T)};
  if (!form || !FitsInt(srcStep) || !FitsInt(dstStep)) return;
  // The source rectangle is the whole plane even for a band, so filters at a band's edge can read
  // the source rows they share with the next band. The band is placed by the destination
  // rectangle's y alone; dst itself is not advanced.
  const IppiRect srcRect{0, 0, m_nSrcWidth, m_nSrcHeight};
  const IppiRect dstRect{0, band.first, m_nDstWidth, band.end - band.first};
  int bufferSize = 0;
  if (ippiResizeGetBufSize(srcRect, dstRect, channels, interpolation, &bufferSize) != ippStsNoErr) return;
  Ipp8u* buffer = nullptr;
  // The scratch buffer belongs to this call, so bands running at the same time do not share one.
  // The request is raised to at least 1 byte in case the query answers 0.
  engutil::AutoAlignedMallocByManager<Ipp8u> hold(buffer, static_cast<uint64_t>(std::max(bufferSize, 1)));
  // Computed from the full sizes, not the band's height, so all bands use one mapping and their
  // rows join up. Going from 1000 to 250 columns gives 0.25.
  const double xFactor = static_cast<double>(m_nDstWidth) / static_cast<double>(m_nSrcWidth);
  const double yFactor = static_cast<double>(m_nDstHeight) / static_cast<double>(m_nSrcHeight);
  form(src, IppiSize{m_nSrcWidth, m_nSrcHeight}, static_cast<int>(srcStep), srcRect, dst, static_cast<int>(dstStep),
       dstRect, xFactor, yFactor, 0, 0, interpolation, buffer);
}

// The signed and unsigned 16-bit forms treat the whole plane as a single band and run on the
// calling thread.
void ResamplerSizeConvert::ResizeByIpp(const int16_t* src, int16_t* dst, int32_t interpolation, int32_t channels) {
  ResizeBandByIpp(src, dst, interpolation, channels, RowSlice{0, m_nDstHeight});
}

void ResamplerSizeConvert::ResizeByIpp(const uint16_t* src, uint16_t* dst, int32_t interpolation, int32_t channels) {
  ResizeBandByIpp(src, dst, interpolation, channels, RowSlice{0, m_nDstHeight});
}

void ResamplerSizeConvert::ResizeByIpp(const uint8_t* src, uint8_t* dst, int32_t interpolation, int32_t channels,
                              int32_t band, int32_t bands) {
  // Rejects a zero band count before SizeConvertBand divides by it, and an index outside the
  // split.
  if (bands < 1 || band < 0 || band >= bands) return;
  ResizeBandByIpp(src, dst, interpolation, channels, SizeConvertBand(band, bands, m_nDstHeight));
}

void ResamplerSizeConvert::ResizeByIpp(const float* src, float* dst, int32_t interpolation, int32_t channels, int32_t band,
                              int32_t bands) {
  if (bands < 1 || band < 0 || band >= bands) return;
  ResizeBandByIpp(src, dst, interpolation, channels, SizeConvertBand(band, bands, m_nDstHeight));
}

bool ResamplerSizeConvert::ResizeByIppMultiThread(const uint8_t* src, uint8_t* dst, int32_t interpolation,
                                         int32_t channels) {
  // An empty plane counts as done, and no shell is started for it.
  if (HasEmptySide()) return true;
  return RunJob(kJobBand8, BandPass(src, dst, interpolation, channels));
}

bool ResamplerSizeConvert::ResizeByIppMultiThread(const float* src, float* dst, int32_t interpolation, int32_t channels) {
  if (HasEmptySide()) return true;
  return RunJob(kJobBandFloat, BandPass(src, dst, interpolation, channels));
}

// ---- the integer passes ----

bool ResamplerSizeConvert::BilinearHalfSize(const uint8_t* src, uint8_t* dst) { return RunJob(kJobHalf8, RowPass(src, dst)); }

// Width, rows and steps stay at their default 0 in the record, as the halving pass uses the
// object's own.
bool ResamplerSizeConvert::BilinearHalfSize(const int16_t* src, int16_t* dst) { return RunJob(kJobHalf16, RowPass(src, dst)); }

// Works on the caller's width, rows and steps rather than the object's sizes, so TwiceSize can aim
// it at a temporary plane. Each output row takes 2 * width samples.
bool ResamplerSizeConvert::BilinearHorizontalTwiceSizeFast(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                                                  int32_t srcStep, int32_t dstStep) {
  return RunJob(kJobHorizontalTwice8, RowPass(src, dst, width, rows, srcStep, dstStep));
}

bool ResamplerSizeConvert::BilinearHorizontalTwiceSizeFast(const int16_t* src, int16_t* dst, int32_t width, int32_t rows,
                                                  int32_t srcStep, int32_t dstStep) {
  return RunJob(kJobHorizontalTwice16, RowPass(src, dst, width, rows, srcStep, dstStep));
}

template <typename T>
bool ResamplerSizeConvert::VerticalTwice(const T* src, T* dst, int32_t width, int32_t rows, int32_t srcStep,
                                int32_t dstStep) {
  // Without a row there is neither a first nor a last one to copy.
  if (rows < 1) return true;
  // A negative width would become a huge size_t, so it is taken as 0.
  const size_t bytes = static_cast<size_t>(std::max(width, 0)) * sizeof(T);
  // The first row has no row above it to blend with. With a single source row the job finds no
  // pair, and the two copies make destination rows 0 and 1 equal.
  std::memcpy(dst, src, bytes);
  const bool done = RunJob(std::is_same_v<T, uint8_t> ? kJobVerticalTwice8 : kJobVerticalTwice16,
                           RowPass(src, dst, width, rows, srcStep, dstStep));
  // Copied whatever the job answered; the result reports only on the blended rows.
  std::memcpy(Row(dst, 2 * int64_t{rows} - 1, dstStep), Row(src, rows - 1, srcStep), bytes);
  return done;
}

bool ResamplerSizeConvert::BilinearVerticalTwiceSizeFast(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                                                int32_t srcStep, int32_t dstStep) {
  return VerticalTwice(src, dst, width, rows, srcStep, dstStep);
}

bool ResamplerSizeConvert::BilinearVerticalTwiceSizeFast(const int16_t* src, int16_t* dst, int32_t width, int32_t rows,
                                                int32_t srcStep, int32_t dstStep) {
  return VerticalTwice(src, dst, width, rows, srcStep, dstStep);
}

// Runs two separate jobs because the vertical pass reads neighbouring rows across slice borders.
// The join between the jobs guarantees that every widened row exists before any slice blends it.
template <typename T>
bool ResamplerSizeConvert::TwiceSize(const T* src, T* dst) {
  const int32_t w = m_nSrcWidth, h = m_nSrcHeight;
  if (w < 1 || h < 1) return true;
  T* temp = nullptr;
  // The count is in samples: 50 source rows at a destination step of 200 need 10,000. Using the
  // destination step lets one step serve both planes in the vertical pass.
  engutil::AutoAlignedMallocByManager<T> hold(temp, static_cast<uint64_t>(h) * static_cast<uint64_t>(std::max(m_nDstStep, 0)));
  // Stops before dst is touched, as the temporary plane may hold rows that were not written.
  if (!BilinearHorizontalTwiceSizeFast(src, temp, w, h, m_nSrcStep, m_nDstStep)) return false;
  // Rows 0 and 2h - 1 are the doubled rows themselves.
  const size_t bytes = static_cast<size_t>(m_nDstWidth) * sizeof(T);
  std::memcpy(dst, temp, bytes);
  // The pass width is the destination width because the rows in temp are already doubled; h is
  // still the source height.
  const bool done = RunJob(std::is_same_v<T, uint8_t> ? kJobVerticalTwice8 : kJobVerticalTwice16,
                           RowPass(temp, dst, m_nDstWidth, h, m_nDstStep, m_nDstStep));
  std::memcpy(Row(dst, 2 * int64_t{h} - 1, m_nDstStep), Row(temp, h - 1, m_nDstStep), bytes);
  return done;
}

bool ResamplerSizeConvert::BilinearTwiceSizeFast(const uint8_t* src, uint8_t* dst) { return TwiceSize(src, dst); }

bool ResamplerSizeConvert::BilinearTwiceSizeFast(const int16_t* src, int16_t* dst) { return TwiceSize(src, dst); }

// These static row functions touch no object state, so slices can call them concurrently on
// different rows. They add only the choice of row form.
void ResamplerSizeConvert::BilinearHalfFastRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width) {
  engutil::BilinearHalfRow(upper, lower, out, width, Form());
}

void ResamplerSizeConvert::BilinearHalfFastRow(const int16_t* upper, const int16_t* lower, int16_t* out, int32_t width) {
  HalfRow16(upper, lower, out, width, Form());
}

void ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(const uint8_t* in, uint8_t* out, int32_t width) {
  HorizontalTwiceRow8(in, out, width, Form());
}

void ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(const int16_t* in, int16_t* out, int32_t width) {
  HorizontalTwiceRow16(in, out, width, Form());
}

void ResamplerSizeConvert::BilinearVerticalTwiceFastRow(const uint8_t* upper, const uint8_t* lower, uint8_t* first,
                                               uint8_t* second, int32_t width) {
  VerticalTwiceRows8(upper, lower, first, second, width, Form());
}

void ResamplerSizeConvert::BilinearVerticalTwiceFastRow(const int16_t* upper, const int16_t* lower, int16_t* first,
                                               int16_t* second, int32_t width) {
  VerticalTwiceRows16(upper, lower, first, second, width, Form());
}

// ---- dispatch ----

namespace {

// The algorithm that a sample type resizes in destination bands over the
// slices, or -1.
template <typename T>
constexpr int kBandedAlgorithm = std::is_same_v<T, uint8_t> ? RESIZE_SUPER_SAMPLING
                                 : std::is_same_v<T, float> ? RESIZE_CUBIC
                                                            : -1;
template <typename T>
constexpr bool kHasIntegerPasses = std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t>;

}  // namespace

// Tries the cases from most to least specific: copy, integer pass, banded resample, whole-plane
// resample. A true answer means that no slice failed; it is also given when the request was
// ignored and nothing was written.
template <typename T>
bool ResamplerSizeConvert::ResizePlane(const T* src, T* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  if (SameSize()) {
    CopyRows(src, dst, channels);
    return true;
  }
  // Guards the table lookup below, where the algorithm is the index. Equal sizes were dealt with
  // before this, so they copy even with an unknown algorithm.
  if (algorithm < RESIZE_LANCZOS || algorithm > RESIZE_NEAREST) return true;
  // Must be a compile-time test: the halving and doubling functions have no overloads for uint16_t
  // or float, so a plain if would not compile for them.
  if constexpr (kHasIntegerPasses<T>) {
    // The integer passes receive only a sample width and know nothing of interleaving, hence the
    // limit to one channel.
    if (algorithm == RESIZE_BILINEAR && channels == 1) {
      if (IsExactHalf()) return BilinearHalfSize(src, dst);
      if (IsExactDouble()) return BilinearTwiceSizeFast(src, dst);
    }
  }
  const int32_t interpolation = kInterpolationOf[algorithm];
  // Types without a banded algorithm hold -1 and drop this branch at compile time, as no
  // multi-threaded overload exists for them.
  if constexpr (kBandedAlgorithm<T> >= 0) {
    if (algorithm == kBandedAlgorithm<T>) return ResizeByIppMultiThread(src, dst, interpolation, channels);
  }
  ResizeBandByIpp(src, dst, interpolation, channels, RowSlice{0, m_nDstHeight});
  return true;
}

// The 8-bit form is listed per engine (ResamplerSizeConvertResize8.cpp).
template bool ResamplerSizeConvert::ResizePlane<uint8_t>(const uint8_t*, uint8_t*, ResamplerAlgorithm, int32_t);

bool ResamplerSizeConvert::Resize(const int16_t* src, int16_t* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  return ResizePlane(src, dst, algorithm, channels);
}

// Unsigned 16-bit planes have neither integer passes nor a banded algorithm, so this form stays on
// the calling thread.
bool ResamplerSizeConvert::Resize(const uint16_t* src, uint16_t* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  return ResizePlane(src, dst, algorithm, channels);
}

// Float planes use the slices for cubic only; other algorithms run whole on the calling thread.
bool ResamplerSizeConvert::Resize(const float* src, float* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  return ResizePlane(src, dst, algorithm, channels);
}

// ---- masks ----

void ResamplerSizeConvert::DownScaleMaskExtended(const uint8_t* src, uint8_t* dst) {
  if (m_nDstWidth < 1 || m_nDstHeight < 1) return;
  const size_t width = static_cast<size_t>(m_nDstWidth);
  if (SameSize()) {
    // A mask has one byte per pixel, so the width is also the byte count.
    for (int64_t y = 0; y < m_nDstHeight; ++y) std::memcpy(Row(dst, y, m_nDstStep), Row(src, y, m_nSrcStep), width);
    return;
  }
  if (IsExactHalf()) {
    for (int64_t y = 0; y < m_nDstHeight; ++y) {
      const uint8_t* upper = Row(src, 2 * y, m_nSrcStep);
      engutil::MaskHalfRow(upper, upper + m_nSrcStep, Row(dst, y, m_nDstStep), m_nDstWidth);
    }
    return;
  }
  if (m_nSrcWidth < 1 || m_nSrcHeight < 1) return;
  int32_t* columns = nullptr;
  int32_t* rows = nullptr;
  // Two entries per destination column, and below per destination row: the pair of source indices
  // to combine.
  engutil::AutoAlignedMallocByManager<int32_t> holdColumns(columns, 2 * static_cast<uint64_t>(m_nDstWidth));
  engutil::AutoAlignedMallocByManager<int32_t> holdRows(rows, 2 * static_cast<uint64_t>(m_nDstHeight));
  engutil::FillMaskPairs(columns, m_nDstWidth, m_nSrcWidth);
  engutil::FillMaskPairs(rows, m_nDstHeight, m_nSrcHeight);
  // Destination row 5 takes its two source rows from rows[10] and rows[11]. The column table does
  // not depend on the row, so it is built once and reused for the whole mask.
  for (int64_t y = 0; y < m_nDstHeight; ++y)
    engutil::MaskPairsRow(Row(src, rows[2 * y], m_nSrcStep), Row(src, rows[2 * y + 1], m_nSrcStep), columns,
                          Row(dst, y, m_nDstStep), m_nDstWidth);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
