/*
 * Takes one source picture through to a pair of views. SetSourceImage stores the record, and
 * Initialize sizes the shared ImageInfo and the stages working on it, ending with PrepareBuffer,
 * which fills the reduced picture and its YV12 and float planes. StartProcess then computes the
 * small depth map and enlarges it, and GetStereoImage draws the views from it. Parameter changes
 * are stored under a lock of their own and marked pending; they reach the two generators only
 * under m_passLock, which StartProcess and GetStereoImage hold while they work, so values do not
 * change in the middle of a run.
 */
#include "photo/stereo/StereoManager.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engutil/core/Common.h"
#include "photo/stereo/StereoClock.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A four-byte picture record the conversion can read or write: positive
// sizes, four channels, format 0, pixels, and rows of at least width x 4
// bytes (a shorter stride would make rows overlap or run past the buffer).
bool UsableRecord(const AmbrelImage& image) {
  return image.nWidth > 0 && image.nHeight > 0 && image.nStride > 0 && image.nChannels == 4 &&
         image.nFormat == 0 && image.pData != nullptr && int64_t(image.nStride) >= int64_t(image.nWidth) * 4;
}

// The mode-1 strength: 440 at 128, 623 at 255.
int32_t CroppedStrength(int32_t s) { return s <= 128 ? s * 440 / 128 : int32_t((int64_t(s) - 128) * 185 / 128 + 440); }

// Line `i` of a picture is frame-like: all three colour sums at most
// 16 n or all at least 239 n over its n pixels, `step` bytes apart.
bool FrameLike(const uint8_t* first, int32_t n, int64_t step) {
  int64_t sum[3] = {0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* p = first + k * step;
    sum[0] += p[0];
    sum[1] += p[1];
    sum[2] += p[2];
  }
  // The limits are averages of 16 and 239 per channel, so a few stray pixels do not disqualify a
  // line. For 640 pixels the sums are compared with 10240 and 152960.
  const int64_t dark = 16 * int64_t(n), bright = 239 * int64_t(n);
  return (sum[0] <= dark && sum[1] <= dark && sum[2] <= dark) ||
         (sum[0] >= bright && sum[1] >= bright && sum[2] >= bright);
}

// Repeats the value at column `valid` - 1 up to `end` in each of `rows`
// rows, then row `validRows` - 1 down to `endRows`.
template <typename T>
void PadPlane(T* plane, int32_t stride, int32_t valid, int32_t end, int32_t validRows, int32_t endRows) {
  // Stride and columns count elements of T, not bytes. An empty picture has no edge value to
  // repeat.
  if (valid <= 0 || validRows <= 0) return;
  for (int32_t y = 0; y < validRows; ++y) {
    T* row = plane + int64_t(y) * stride;
    std::fill(row + valid, row + end, row[valid - 1]);
  }
  // Whole strides are copied after the columns have been padded, so the lower right corner is
  // filled as well.
  const T* last = plane + int64_t(validRows - 1) * stride;
  for (int32_t y = validRows; y < endRows; ++y) std::copy(last, last + stride, plane + int64_t(y) * stride);
}

}  // namespace

StereoManager::StereoManager() {
  // Hands the initial parameters to both generators, so they start out in step with this object.
  PassParameter();
}

StereoManager::~StereoManager() = default;

bool StereoManager::DebugOn() const { return g_ambrel_config.nDumpInfo != 0; }

void StereoManager::LogRecord(const AmbrelImage& image) const {
  engutil::tq_dprintf("width:%d height:%d stride:%d channels:%d format:%d", image.nWidth, image.nHeight, image.nStride,
                      image.nChannels, image.nFormat);
}

// ---- parameters and mode ----

bool StereoManager::PassedParameter(AmbrelStereoMode mode, const AmbrelParameter& parameter, AmbrelParameter& passed) {
  // The output is filled before the mode is tested, so an unknown mode is reported by the false
  // result alone.
  passed = parameter;
  if (mode == StereoModeStandard) return true;
  if (mode != StereoModeCropped) return false;
  // Cropped mode replaces the caller's ratio. The stored parameter is untouched, so going back to
  // standard mode brings the caller's value back.
  passed.fConvergenceRatio = 0.99f;
  // Strength 128 becomes 440, which DisparityBase turns into 26 + 312 * 14 / 128 = 60, or 160
  // pixels at width 1920.
  passed.nStereoStrength = CroppedStrength(parameter.nStereoStrength);
  return true;
}

// The caller must hold m_passLock. The flag is taken down before the parameter is read, so a
// change that arrives in between raises it again and causes another round; clearing it afterwards
// could lose that change.
void StereoManager::PassPendingLocked() {
  while (m_bPassPending.exchange(false)) {
    AmbrelParameter stored, passed;
    {
      // Held just for the copy, so SetParameter and GetParameter do not wait while the generators
      // are being updated.
      PAutoLock lock(m_parameterLock);
      stored = m_parameter;
    }
    // For an unknown mode both generators keep their earlier values.
    if (!PassedParameter(m_eStereoMode.load(), stored, passed)) continue;
    m_depthMapGenerator.SetParameter(passed);
    m_stereoImageCreator.SetParameter(passed);
  }
}

void StereoManager::PassParameter() {
  // Raised before the lock is tried: a holder that is still working then finds the change when it
  // calls PassPendingLocked.
  m_bPassPending = true;
  // Whoever holds the hand-over lock passes what is pending before it lets
  // go; a change that came as it let go is taken here.
  while (m_bPassPending.load()) {
    PAutoTryLock pass(m_passLock);
    // Does not wait for a run in progress; the change is left to the thread that holds the lock.
    if (!pass.IsLocked()) return;
    PassPendingLocked();
  }
}

// The value is stored before PassParameter raises the flag, so whoever sees the flag also reads
// the new value.
void StereoManager::SetParameter(AmbrelParameter parameter) {
  {
    PAutoLock lock(m_parameterLock);
    m_parameter = parameter;
  }
  PassParameter();
}

// Gives back what the caller set, not the values adjusted for cropped mode.
void StereoManager::GetParameter(AmbrelParameter& parameter) {
  PAutoLock lock(m_parameterLock);
  parameter = m_parameter;
}

void StereoManager::SetStereoMode(AmbrelStereoMode mode) {
  // The mode is set before the hand-over, because the values passed on depend on it.
  m_eStereoMode = mode;
  PassParameter();
}

void StereoManager::GetStereoMode(AmbrelStereoMode& mode) { mode = m_eStereoMode.load(); }

void StereoManager::GetBatchInfo(BatchInfo& info) { info = m_batchInfo; }

// ---- the source ----

bool StereoManager::SetSourceImage(AmbrelImage image) {
  if (DebugOn()) LogRecord(image);
  // A rejected record leaves the earlier source, its buffers and the progress flags as they were.
  if (!UsableRecord(image)) return false;
  const int32_t start = NowMs();
  m_source = image;
  Initialize();
  // StartProcess charges this preparation time against its time limit through AllowedTime.
  m_nPrepareTime = NowMs() - start;
  // With both flags down, QueryProgress answers 0 until StartProcess begins.
  m_bProcessing = false;
  m_bProcessDone = false;
  // The result tells whether the cascade is loaded; the source has been stored and prepared in
  // either case.
  if (g_ambrel_config.bCascadeLoaded) return true;
  if (DebugOn()) engutil::tq_dprintf("Load Ambrel.cade Fail");
  return false;
}

void StereoManager::Initialize() {
  // Before any source the record has no size and no pixels to set up from.
  if (!UsableRecord(m_source)) return;
  // The ImageInfo comes first, because its sizes and strides set up the converters and generators
  // below. PrepareBuffer comes last, as it needs both the buffers and the reducing converter.
  m_imageInfo.Initialize(m_source.nWidth, m_source.nHeight);
  const BYTEImage_RGB32& full = m_imageInfo.fullImage;
  const BYTEImage_RGB32& small = m_imageInfo.smallImage;
  m_reduceConverter.Initialize(full.nWidth, full.nHeight, full.nStride, small.nWidth, small.nHeight, small.nStride);
  const BYTEImage& smallMap = m_imageInfo.smallMap;
  const BYTEImage& fullMap = m_imageInfo.fullMap;
  m_enlargeConverter.Initialize(smallMap.nWidth, smallMap.nHeight, smallMap.nStride, fullMap.nWidth, fullMap.nHeight,
                                fullMap.nStride);
  m_depthMapGenerator.Initialize(&m_imageInfo);
  m_depthMapGenerator.SetBatchInfo(&m_batchInfo);
  m_stereoImageCreator.Initialize(&m_imageInfo);
  PrepareBuffer();
}

void StereoManager::PrepareBuffer() {
  if (!UsableRecord(m_source)) return;
  m_imageInfo.CopyBuffer(&m_source);
  BYTEImage_RGB32& full = m_imageInfo.fullImage;
  BYTEImage_RGB32& small = m_imageInfo.smallImage;
  // One growing dimension is enough to choose the interpolating filter; super sampling is used
  // when neither grows.
  const bool enlarging = full.nWidth < small.nWidth || full.nHeight < small.nHeight;
  m_reduceConverter.Resize(full.pData, small.pData, enlarging ? RESIZE_LANCZOS : RESIZE_SUPER_SAMPLING, 4);
  // Runs before the padding and both conversions, so the padded edges and the derived planes come
  // from the picture without its frame.
  FilterBorderAndPad(small.pData, small.nWidth, small.nHeight, small.nStride);
  // Each row's pixels up to the stride, then the rows up to the aligned height.
  PadPlane(reinterpret_cast<uint32_t*>(small.pData), small.nStride / 4, small.nWidth, small.nStride / 4,
           small.nHeight, small.nAlignedHeight);
  ConvertRGB32ToYV12();
  ConvertRGB32ToRGBFloatImage();
}

// Replaces a near-black or near-white frame around the picture by repeating the closest picture
// line. At most 32 lines a side are examined, fewer in a smaller picture.
void StereoManager::FilterBorderAndPad(uint8_t* picture, int32_t w, int32_t h, int32_t stride) {
  if (w <= 0 || h <= 0) return;
  const int32_t depth = std::min(32, w);
  const int32_t rowDepth = std::min(depth, h);
  auto rowFrame = [&](int32_t y) { return FrameLike(picture + int64_t(y) * stride, w, 4); };
  auto columnFrame = [&](int32_t x) { return FrameLike(picture + 4 * int64_t(x), h, stride); };
  // How many of the first `d` lines from `first` on, `dir` apart, are
  // frame-like in a row; all d gives 0 (no frame, the picture itself is dark).
  auto count = [](auto&& frame, int32_t first, int32_t dir, int32_t d) {
    int32_t n = 0;
    while (n < d && frame(first + dir * n)) ++n;
    return n == d ? 0 : n;
  };
  // top and left become the first lines kept, bottom and right the last ones kept.
  int32_t top = count(rowFrame, 0, 1, rowDepth);
  int32_t bottom = h - 1 - count(rowFrame, h - 1, -1, rowDepth);
  int32_t left = count(columnFrame, 0, 1, depth);
  int32_t right = w - 1 - count(columnFrame, w - 1, -1, depth);
  // One line more than was counted is replaced: with 10 frame rows, top becomes 11 and rows 0 to
  // 10 are copies of row 11.
  if (top > 0) top = std::min(h - 1, top + 1);
  if (bottom < h - 1) bottom = std::max(0, bottom - 1);
  if (left > 0) left = std::min(w - 1, left + 1);
  if (right < w - 1) right = std::max(0, right - 1);
  if (bottom >= top) {
    // The sides are filled in the kept rows first; the copies below then carry finished rows into
    // the top and bottom, corners included.
    for (int32_t y = top; y <= bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(picture + int64_t(y) * stride);
      std::fill(row, row + left, row[left]);
      std::fill(row + right + 1, row + w, row[right]);
    }
  }
  for (int32_t y = 0; y < top; ++y) std::memcpy(picture + int64_t(y) * stride, picture + int64_t(top) * stride, size_t(w) * 4);
  for (int32_t y = bottom + 1; y < h; ++y)
    std::memcpy(picture + int64_t(y) * stride, picture + int64_t(bottom) * stride, size_t(w) * 4);
}

void StereoManager::ConvertRGB32ToYV12() {
  const BYTEImage_RGB32& small = m_imageInfo.smallImage;
  BYTEImage_YV12& yv12 = m_imageInfo.smallYV12;
  const int32_t w = small.nWidth, h = small.nHeight;
  // The chroma planes have half the luma stride.
  const int32_t S = yv12.nStride, C = S / 2;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = small.pData + int64_t(y) * small.nStride;
    uint8_t* Y = yv12.pY + int64_t(y) * S;
    // Bytes are in the order blue, green, red, with weights in 1/65536. Black gives 16 and white
    // 218 + 16 = 234.
    for (int32_t x = 0; x < w; ++x, p += 4) Y[x] = uint8_t(((16763 * p[2] + 32910 * p[1] + 6391 * p[0]) >> 16) + 16);
  }
  // Chroma from the top-left pixel of each 2 x 2 block.
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int32_t j = 0; j < ch; ++j) {
    const uint8_t* p = small.pData + int64_t(2 * j) * small.nStride;
    uint8_t* U = yv12.pU + int64_t(j) * C;
    uint8_t* V = yv12.pV + int64_t(j) * C;
    // Steps two pixels at a time. An odd width still stays inside the row: width 5 has 3 chroma
    // samples, read from pixels 0, 2 and 4.
    for (int32_t i = 0; i < cw; ++i, p += 8) {
      const int32_t B = p[0], G = p[1], R = p[2];
      // The three weights add up to zero, so grey gives exactly 128; the extremes are 16 and 239.
      // The same holds for V.
      U[i] = uint8_t(((28672 * B - 18981 * G - 9691 * R) >> 16) + 128);
      V[i] = uint8_t(((28672 * R - 24027 * G - 4645 * B) >> 16) + 128);
    }
  }
  // Repeating the edge samples up to the aligned size keeps a reader of whole 16-sample blocks
  // from meeting an artificial edge.
  PadPlane(yv12.pY, S, w, yv12.nAlignedWidth, h, yv12.nAlignedHeight);
  PadPlane(yv12.pU, C, cw, yv12.nAlignedWidth / 2, ch, yv12.nAlignedHeight / 2);
  PadPlane(yv12.pV, C, cw, yv12.nAlignedWidth / 2, ch, yv12.nAlignedHeight / 2);
}

void StereoManager::ConvertRGB32ToRGBFloatImage() {
  const BYTEImage_RGB32& small = m_imageInfo.smallImage;
  FloatImage_RGB& planes = m_imageInfo.smallPlanes;
  const int32_t S = planes.nStride;
  // The smaller of the two row lengths, so neither the source row nor the plane row is overrun.
  const int32_t pixels = std::min(small.nStride / 4, S);
  for (int32_t y = 0; y < small.nHeight; ++y) {
    const uint8_t* p = small.pData + int64_t(y) * small.nStride;
    float* b = planes.pBlue + int64_t(y) * S;
    float* g = planes.pGreen + int64_t(y) * S;
    float* r = planes.pRed + int64_t(y) * S;
    for (int32_t x = 0; x < pixels; ++x, p += 4) {
      // The factor is 1/255, which brings the bytes into the range 0 to 1.
      b[x] = float(p[0]) * 0.003921569f;
      g[x] = float(p[1]) * 0.003921569f;
      r[x] = float(p[2]) * 0.003921569f;
    }
  }
  for (float* plane : {planes.pBlue, planes.pGreen, planes.pRed})
    PadPlane(plane, S, small.nWidth, planes.nAlignedWidth, small.nHeight, planes.nAlignedHeight);
}

// ---- the run ----

int32_t StereoManager::AllowedTime(int32_t timeout, int32_t prepareTime) {
  // Subtracts 4.5 times the preparation time: a limit of 5000 ms after 200 ms of preparation
  // leaves 4100. After 2000 ms the result is -4000, which is passed on as it is.
  return int32_t(int64_t(timeout) - int64_t(float(prepareTime) * 4.5f));
}

void StereoManager::StartProcess() {
  // Held to the end of the run. Parameter changes made meanwhile stay pending, and GetStereoImage
  // waits here for the finished map.
  PAutoLock pass(m_passLock);
  const int32_t start = NowMs();
  // Stored before the processing flag, so a QueryProgress that sees the flag measures from this
  // start.
  m_nProcessStart = start;
  m_bProcessing = true;
  // Taken before the run; it decides below whether the elapsed time counts towards the average.
  const bool full = m_depthMapGenerator.IsFullProcess();
  const int32_t allowed = AllowedTime(m_nTimeout.load(), m_nPrepareTime);
  m_depthMapGenerator.SetTimeout(allowed);
  m_depthMapGenerator.GetDepthMap();
  m_enlargeConverter.Resize(m_imageInfo.smallMap.pData, m_imageInfo.fullMap.pData, RESIZE_LANCZOS, 1);
  // Readies the border and disparities now; CreateStereoImage calls it again, and that call
  // returns at once unless something made them stale.
  m_stereoImageCreator.Preprocess();
  if (DebugOn()) {
    // Set before the dump, which prints it.
    m_batchInfo.nDepthTimeout = allowed;
    m_nProcessTime = NowMs() - start;
    DumpDebugPerformanceMessage();
  }
  m_bProcessDone = true;
  if (full) {
    const int32_t elapsed = NowMs() - start;
    // The first full run is taken as it is; later ones weigh one eighth, rounded. An average of
    // 800 ms and a run of 1600 give (1600 + 5600 + 4) >> 3 = 900.
    const int32_t average = m_nAverageProcessTime.load();
    m_nAverageProcessTime = average == 0 ? elapsed : (elapsed + 7 * average + 4) >> 3;
  }
  // Changes that came during the run, for the next one.
  PassPendingLocked();
}

bool StereoManager::GetStereoImage(AmbrelImage& first, AmbrelImage& second) {
  if (DebugOn()) {
    LogRecord(first);
    LogRecord(second);
  }
  // Both pictures need the full source size even for cropped views, because the workers go through
  // all source rows. Their strides may differ.
  if (!UsableRecord(first) || !UsableRecord(second) || first.nWidth != second.nWidth ||
      first.nHeight != second.nHeight || first.nWidth != m_imageInfo.fullWidth ||
      first.nHeight != m_imageInfo.fullHeight)
    return false;
  PAutoLock pass(m_passLock);
  const int32_t start = NowMs();
  // Read once, so a mode change during the call cannot make the test and the cropped argument
  // disagree.
  const AmbrelStereoMode mode = m_eStereoMode.load();
  if (mode == StereoModeStandard || mode == StereoModeCropped)
    m_stereoImageCreator.CreateStereoImage(first, second, mode == StereoModeCropped);
  if (DebugOn()) {
    m_nFetchTime = NowMs() - start;
    DumpDebugPerformanceMessage();
    // Taken from the source size, because a cropped run has already lowered nWidth in both
    // records; the sums cover full rows.
    const int32_t rowBytes = m_imageInfo.fullWidth * 4, rows = m_imageInfo.fullHeight;
    m_batchInfo.nFirstViewCheckSum = GetCheckSum(first.pData, rowBytes, rows, first.nStride);
    m_batchInfo.nSecondViewCheckSum = GetCheckSum(second.pData, rowBytes, rows, second.nStride);
    const BatchInfo& b = m_batchInfo;
    engutil::tq_dprintf("%08x, %08x, %08x, %08x, %08x, %08x, %08x, %08x\n", b.nSlopeCheckSum, b.nGeometryCheckSum,
                        b.nFocusCheckSum, b.nSubjectCheckSum, b.nLocalAdjustCheckSum, b.nDepthCheckSum,
                        b.nFirstViewCheckSum, b.nSecondViewCheckSum);
  }
  engutil::g_memory_manager.FreeUnused();
  // Has to come before the lock is released: a PassParameter that found the lock busy has returned
  // and relies on this call.
  PassPendingLocked();
  return true;
}

// ---- pass-throughs, progress, time-out ----

void StereoManager::GetColorModelDebug(HistogramUnit** list, int32_t* count, ColorModelDebugMode mode) {
  m_depthMapGenerator.GetColorModelDebug(list, count, mode);
}

void StereoManager::GetSlopeInfo(int32_t** profile, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* height) {
  m_depthMapGenerator.GetSlopeInfo(profile, a, b, c, d, height);
}

void StereoManager::GetDepthCueBuffer(uint8_t** map, int32_t* width, int32_t* height, DepthCueType cue) {
  m_depthMapGenerator.GetDepthCueBuffer(map, width, height, cue);
}

void StereoManager::GetFaceDetectionInfo(int32_t& count, TqRect* rects) {
  m_depthMapGenerator.GetFaceDetectionInfo(count, rects);
}

bool StereoManager::IsHighQuality() { return m_depthMapGenerator.IsHighQuality(); }

void StereoManager::SetThreadPool(PThreadPool* pool) {
  m_depthMapGenerator.SetThreadPool(pool);
  m_stereoImageCreator.SetThreadPool(pool);
  m_reduceConverter.SetThreadPool(pool);
  m_enlargeConverter.SetThreadPool(pool);
}

// Estimates from the average run time and keeps 100 for a finished run. With an average of 5000
// ms, 2500 elapsed gives 45 and 5000 gives 90; 6000 would give 108 and is held at 99.
int32_t StereoManager::Progress(bool processing, bool done, int32_t elapsed, int32_t averageTime) {
  if (done) return 100;
  if (!processing) return 0;
  // Until a full run has been timed, 5000 ms is assumed.
  const int64_t e = averageTime > 0 ? averageTime : 5000;
  return int32_t(std::min<int64_t>(99, std::max<int64_t>(0, int64_t(elapsed) * 90 / e)));
}

// Takes no lock, so it can be polled while StartProcess holds m_passLock.
void StereoManager::QueryProgress(int32_t& percent) {
  const bool done = m_bProcessDone.load(), processing = m_bProcessing.load();
  percent = Progress(processing, done, NowMs() - m_nProcessStart.load(), m_nAverageProcessTime.load());
}

// Takes effect with the next StartProcess, which reads the value once at its beginning.
void StereoManager::SetTimeout(int32_t ms) { m_nTimeout = ms; }

// Sets the generator's limit directly and leaves m_nTimeout alone, so the next run starts with the
// caller's limit again.
void StereoManager::StopProcess() { m_depthMapGenerator.SetTimeout(0); }

void StereoManager::DumpDebugPerformanceMessage() {
  if (!DebugOn()) return;
  const BatchInfo& b = m_batchInfo;
  // The three times are in milliseconds and the sum is in seconds, the unit in which the part
  // times are subtracted from it for the remainder.
  const float total = float(m_nPrepareTime + m_nProcessTime + m_nFetchTime) / 1000.0f;
  const float parts = b.fSlopeTime + b.fGeometryTime + b.fFocusTime + b.fFaceDetectionTime + b.fSubjectTime +
                      b.fGrabcutTime + b.fLocalAdjustTime + b.fFusionTime;
  char line[512];
  snprintf(line, sizeof line,
           "%dx%d, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %d, %d - %d, %d, %d, %.2f\n",
           m_imageInfo.fullWidth, m_imageInfo.fullHeight, double(total), double(b.fSlopeTime), double(b.fGeometryTime),
           double(b.fFocusTime), double(b.fFaceDetectionTime), double(b.fSubjectTime), double(b.fGrabcutTime),
           double(b.fLocalAdjustTime), double(b.fFusionTime), double(total - parts), b.nFaceCount, b.nMinDepth,
           b.nMaxDepth, b.nSubjectTimeLeft, b.nDepthTimeout, double(b.fReserved));
  // Passed as an argument, so the finished text is not read as a format string.
  engutil::tq_dprintf("%s", line);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
