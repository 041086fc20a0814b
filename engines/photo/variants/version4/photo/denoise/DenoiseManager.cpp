// The denoise manager: source and settings, the run over the unit grid and
// the delivery of rectangles of the held result.
#include "photo/denoise/DenoiseManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "photo/colour/ColorConvert.h"
#include "photo/denoise/LocalContrastMatch.h"
#include "photo/denoise/SourceMixer.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/include/StereoRecords.h"
#include "photo/multiscale/MultiScaleDenoiserShell.h"
#include "engutil/core/Common.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The stages live as long as the manager, so settings handed to them last from run to run. They
// are lent the pool by address, which is why the chain has to stay where it was allocated.
struct DenoiseManager::Chain {
  ColorConvert colorConvert;
  SourceMixer sourceMixer;
  MultiScaleDenoiserShell shell;
  LocalContrastMatch localContrastMatch;
  PThreadPool threadPool;
  // The deliveries' converter, on the same pool.
  ColorConvert deliveryConvert;
};

namespace {

// Largest megabyte count whose byte count fits 64 bits.
constexpr uint64_t kMaxCapMegabytes = 18446744073709ull;

// Turns a null block into std::bad_alloc, so that StartProcess sees a failed run instead of a null
// picture. The caller owns the block and gives it back with AlignedFree.
uint8_t* NewPicture(int64_t bytes) {
  void* block = engutil::g_memory_manager.AlignedMalloc(static_cast<uint64_t>(bytes), 32);
  if (!block) throw std::bad_alloc();
  return static_cast<uint8_t*>(block);
}

DenoisePixelFormat FormatOf(int32_t nPixelFormat) { return static_cast<DenoisePixelFormat>(nPixelFormat); }

// The bytes of one row of `width` pixels; 0 for a format of no known size.
int64_t RowBytes(int32_t nPixelFormat, int32_t nWidth) {
  return static_cast<int64_t>(nWidth) * DenoiseBytesPerPixel(FormatOf(nPixelFormat));
}

// Whether rows of this stride hold a row of this picture each: a shorter
// stride would make every row but the last run into the next one and the
// last one past the stride x height bytes the record describes.
bool RowsFit(int32_t nPixelFormat, int32_t nWidth, int32_t nStride) {
  // An unknown format has a row of 0 bytes, which a stride of 0 or more would hold; the test for
  // row > 0 refuses it. A negative stride fails the second test.
  const int64_t row = RowBytes(nPixelFormat, nWidth);
  return row > 0 && nStride >= row;
}

}  // namespace

// Passing the manager its own record changes no setting of the caller's, but derives the unit size
// from the memory limit and hands the defaults to the stages.
DenoiseManager::DenoiseManager() : m_pChain(new Chain) { SetDenoiseParameter(m_parameter); }

DenoiseManager::~DenoiseManager() {
  FreeSource();
  FreeResult();
  UninitializeWeightTable();
  engutil::g_memory_manager.FreeUnused();
  delete m_pChain;
}

bool DenoiseManager::SetSourceImage(const DenoiseImage& image) {
  // Goes first so that neither the old picture's result nor its failed run carries over. The
  // record is copied but still points at the caller's pixels, which are read later, by the run and
  // by deliveries with chroma strength 0, and so must stay valid until then.
  ReleaseBuffer();
  m_sourceImage = image;
  m_bChunk = false;
  m_sourceChunk = DenoiseImageChunk{};
  TakeSourceSize(image.width, image.height);
  m_pChain->shell.InitialStrengthTable(image.resize_ratio, image.raw_iso_speed);
  return true;
}

bool DenoiseManager::SetSourceImageChunk(const DenoiseImageChunk& image) {
  ReleaseBuffer();
  m_sourceChunk = image;
  m_bChunk = true;
  m_sourceImage = DenoiseImage{};
  m_sourceImage.pixel_format = 0;
  m_sourceImage.resize_ratio = 0.0f;
  TakeSourceSize(image.width, image.height);
  m_pChain->shell.InitialStrengthTable(image.resize_ratio, image.raw_iso_speed);
  return true;
}

// Each change that affects the result comes through here: dropping the result makes the next
// delivery run again, and clearing m_bRunFailed gives a failed run another try.
void DenoiseManager::Changed() {
  FreeResult();
  m_bRunFailed = false;
}

void DenoiseManager::HandParameter(bool bChroma) {
  m_pChain->sourceMixer.SetDenoiseParameter(m_parameter);
  m_pChain->shell.SetDenoiseParameter(m_parameter);
  if (bChroma) m_pChain->localContrastMatch.SetDenoiseParameter(m_parameter);
}

void DenoiseManager::SetDenoiseLumaStrength(int32_t nValue) {
  // An unchanged value returns before Changed, since dropping the held result would cost a whole
  // new run. The other single-value setters do the same.
  if (nValue == m_parameter.nLumaStrength) return;
  m_parameter.nLumaStrength = nValue;
  Changed();
  HandParameter(false);
}

void DenoiseManager::SetDenoiseLumaDetail(int32_t nValue) {
  if (nValue == m_parameter.nLumaDetail) return;
  m_parameter.nLumaDetail = nValue;
  Changed();
  HandParameter(false);
}

void DenoiseManager::SetDenoiseChromaStrength(int32_t nValue) {
  if (nValue == m_parameter.nChromaStrength) return;
  m_parameter.nChromaStrength = nValue;
  Changed();
  HandParameter(true);
}

void DenoiseManager::SetDenoiseChromaDetail(int32_t nValue) {
  if (nValue == m_parameter.nChromaDetail) return;
  m_parameter.nChromaDetail = nValue;
  Changed();
  HandParameter(true);
}

void DenoiseManager::SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) {
  if (nMegabytes == m_parameter.nMaxMemoryUsageMB) return;
  Changed();
  m_parameter.nMaxMemoryUsageMB = nMegabytes;
  if (!m_parameter.internalParameter.bManualStrength)
    m_parameter.internalParameter.nUnitSize = ComputeUnitSizeByMaxMemoryUsage(nMegabytes);
  // A negative count sign-extends to a huge unsigned value and is cut to the cap, in effect no
  // limit: -1 becomes 18446744073709 megabytes, whose product with 1000000 still fits 64 bits.
  // 2000 gives 2000000000 bytes.
  const uint64_t megabytes = static_cast<uint64_t>(static_cast<int64_t>(nMegabytes));
  engutil::g_memory_manager.SetMaxMemorySize(std::min(megabytes, kMaxCapMegabytes) * 1000000ull);
}

// The local contrast match is handed the record too, so that its chroma
// settings never lag behind the master copy.
void DenoiseManager::SetDenoiseParameter(const DenoiseParameter& parameter) {
  Changed();
  m_parameter = parameter;
  // Without bManualStrength the caller's nUnitSize is replaced here, before the stages are handed
  // the record.
  if (!m_parameter.internalParameter.bManualStrength)
    m_parameter.internalParameter.nUnitSize = ComputeUnitSizeByMaxMemoryUsage(m_parameter.nMaxMemoryUsageMB);
  if (m_pChain) HandParameter(true);
}

void DenoiseManager::SetDenoiseInternalParameter(const DenoiseInternalParameter& parameter) {
  // Starts from the current record so that the strengths, details and memory limit survive, then
  // takes the common path for the unit size and the hand-over.
  DenoiseParameter whole = m_parameter;
  whole.internalParameter = parameter;
  SetDenoiseParameter(whole);
}

void DenoiseManager::FreeSource() {
  engutil::g_memory_manager.AlignedFree(m_pSourceYV12);
  m_pSourceYV12 = nullptr;
}

// The null pointer is what StartProcess and GetDenoiseImage read as "no result yet". m_resultYUV
// describes planes inside this block, so it is cleared along with it.
void DenoiseManager::FreeResult() {
  engutil::g_memory_manager.AlignedFree(m_pResultYV12);
  m_pResultYV12 = nullptr;
  m_resultYUV = DenoiseImageYUV{};
}

// Leaves m_bRunFailed as it is: after a failed run, deliveries stay black until a setting or the
// source changes.
void DenoiseManager::SetNeedReprocess() { FreeResult(); }

void DenoiseManager::ReleaseBuffer() {
  FreeSource();
  FreeResult();
  UninitializeWeightTable();
  m_bRunFailed = false;
  engutil::g_memory_manager.FreeUnused();
}

// A stride shorter than the row clears only the stride's bytes of each row,
// so that the fill stays inside the stride x height bytes of the record.
void DenoiseManager::FillBlack(uint8_t* pData, int32_t nWidth, int32_t nHeight, int32_t nStride,
                               DenoisePixelFormat eFormat) {
  if (!pData || nWidth <= 0 || nStride <= 0) return;
  // A format of no known size yields 0 bytes here, so nothing is cleared. Otherwise alpha bytes
  // become 0 as well.
  const int64_t rowBytes = std::min<int64_t>(RowBytes(eFormat, nWidth), nStride);
  for (int32_t y = 0; y < nHeight; ++y)
    std::memset(pData + static_cast<int64_t>(y) * nStride, 0, static_cast<size_t>(rowBytes));
}

void DenoiseManager::InitlialThreadPool() {
  Chain& chain = *m_pChain;
  // A positive thread count marks the pool as made and lent out, so runs and deliveries can both
  // call this freely.
  if (chain.threadPool.m_nThreadCount > 0) return;
  chain.threadPool.CreateThread(0, 0);
  chain.colorConvert.SetThreadPool(&chain.threadPool);
  chain.shell.SetThreadPool(&chain.threadPool);
  chain.sourceMixer.SetThreadPool(&chain.threadPool);
  chain.localContrastMatch.SetThreadPool(&chain.threadPool);
  chain.deliveryConvert.SetThreadPool(&chain.threadPool);
}

void DenoiseManager::StopProcess() {}

int32_t DenoiseManager::GetWienerMaskStrength() const {
  int strength = 0;
  m_pChain->shell.GetWienerMaskStrength(strength);
  return strength;
}

void DenoiseManager::GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                           float& fChromaLowerband) const {
  m_pChain->shell.GetMultiScaleStrength(fLumaHighband, fChromaHighband, fLumaLowerband, fChromaLowerband);
}

int32_t DenoiseManager::GetUnitSize() const { return m_parameter.internalParameter.nUnitSize; }

// A source of a format of no known size, or whose rows do not fit its
// stride, counts as none: reading it would leave the caller's buffer.
bool DenoiseManager::HasSourcePixels() const {
  if (m_nWidth <= 0 || m_nHeight <= 0) return false;
  // A chunk is reached through rows instead of a buffer and stride, so beyond that pointer only
  // its format can be checked.
  if (m_bChunk) return m_sourceChunk.rows != nullptr && RowBytes(m_sourceChunk.pixel_format, m_nWidth) > 0;
  return m_sourceImage.buffer != nullptr && RowsFit(m_sourceImage.pixel_format, m_nWidth, m_sourceImage.stride);
}

void DenoiseManager::StartProcess() {
  // One attempt per change: a held result or an earlier failure ends the call here, so repeated
  // deliveries do not repeat a run that ran out of memory.
  if (m_pResultYV12 || m_bRunFailed || !HasSourcePixels()) return;
  // Nothing of such a run could be delivered.
  if (m_parameter.nLumaStrength == 0 && m_parameter.nChromaStrength == 0) return;
  ++m_nRunCount;
  // Has to exist before Run, because it is asked afterwards whether an allocation failed during
  // the run.
  engutil::MemoryRestoreScope scope;
  bool failed = false;
  try {
    Run();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // The YV12 copy of the source serves the run alone; deliveries go back to the caller's pixels.
  FreeSource();
  // Failure shows in three ways: a thrown bad_alloc, an allocation failure noted by the scope
  // although Run returned, or no result because ProcessUnits answered false. In the second case a
  // result may exist, and it is dropped too.
  if (failed || scope.AllocationFailed() || !m_pResultYV12) {
    m_bRunFailed = true;
    FreeResult();
    UninitializeWeightTable();
  }
}

void DenoiseManager::Run() {
  InitlialThreadPool();
  Chain& chain = *m_pChain;
  const int32_t W = m_nAlignedWidth, H = m_nAlignedHeight;
  // A full luma plane plus two chroma planes of a quarter each: 640 x 480 takes 460800 bytes. The
  // cast makes the whole product 64-bit.
  const int64_t bytes = static_cast<int64_t>(W) * H * 3 / 2;
  const DenoiseInternalParameter& internal = m_parameter.internalParameter;

  FreeSource();
  m_pSourceYV12 = NewPicture(bytes);
  chain.colorConvert.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(internal.eYCbCrConversionMethod));
  if (m_bChunk)
    chain.colorConvert.ConvertBGRChunkToYV12MultiThread(m_pSourceYV12, m_nWidth, m_nHeight, W, H, m_sourceChunk.rows,
                                                        FormatOf(m_sourceChunk.pixel_format));
  else
    chain.colorConvert.ConvertBGRToYV12MultiThread(m_pSourceYV12, m_nWidth, m_nHeight, W, H, m_sourceImage.buffer,
                                                   m_sourceImage.stride, FormatOf(m_sourceImage.pixel_format));

  FreeResult();
  // Kept in a local until every unit is done, so that m_pResultYV12 never points at a partly
  // written picture.
  uint8_t* result = NewPicture(bytes);

  int32_t gw = W, gh = H;
  if (internal.bUseGrid) GetBestGridSize(&gw, &gh);
  m_nLastGridWidth = gw;
  m_nLastGridHeight = gh;
  if (g_ambrel_config.nDumpInfo != 0) engutil::tq_dprintf("whole(%d, %d) grid(%d, %d)", W, H, gw, gh);

  const bool contrastMatch = internal.bLocalContrastMatch != 0;
  // The order matters: the shell denoises the unit in place, the contrast match then compares its
  // chroma with the source's, and the mixer comes last to work on the matched planes. Chroma is
  // halved both ways, so a 512 x 384 unit has 256 x 192 planes at half the stride.
  const auto stages = [&](DenoiseImageYUV& unit, const DenoiseImageYUV& source) {
    chain.shell.GetDenoiseImage(unit);
    if (contrastMatch) {
      const int32_t w2 = unit.nWidth / 2, h2 = unit.nHeight / 2;
      chain.localContrastMatch.ProcessImage(unit.pU, source.pU, w2, h2, unit.nStride / 2, source.nStride / 2);
      chain.localContrastMatch.ProcessImage(unit.pV, source.pV, w2, h2, unit.nStride / 2, source.nStride / 2);
    }
    chain.sourceMixer.GetDenoiseImage(source, unit);
  };
  bool done = false;
  try {
    done = ProcessUnits(m_pSourceYV12, result, stages);
  } catch (...) {
    // No member owns the block yet, so it is freed here before the exception travels on to
    // StartProcess.
    engutil::g_memory_manager.AlignedFree(result);
    throw;
  }
  if (!done) {
    engutil::g_memory_manager.AlignedFree(result);
    return;
  }
  // Ownership passes to the member; from now on FreeResult releases it.
  m_pResultYV12 = result;
  m_resultYUV = MakeDenoiseImageYUV(result, W, H);
}

bool DenoiseManager::GetDenoiseImage(DenoiseImage& image, int32_t nMode) {
  if (image.width <= 0 || image.height <= 0) return false;
  const DenoisePixelFormat format = FormatOf(image.pixel_format);
  // Refusals past the size check end here, so the caller gets a cleared rectangle with the false
  // answer instead of stale pixels.
  const auto black = [&] {
    FillBlack(image.buffer, image.width, image.height, image.stride, format);
    return false;
  };
  if (nMode == GET_DENOISE_IMAGE_BLACK) return black();
  if (m_parameter.nLumaStrength == 0 && m_parameter.nChromaStrength == 0) return black();
  // The sums are 64-bit because a start near the int32_t maximum would overflow and could pass as
  // inside. In a picture 100 wide, start 90 with width 20 ends at 110 and is refused.
  if (image.start_x < 0 || image.start_y < 0 || static_cast<int64_t>(image.start_x) + image.width > m_nWidth ||
      static_cast<int64_t>(image.start_y) + image.height > m_nHeight || !HasSourcePixels() || !image.buffer ||
      !RowsFit(image.pixel_format, image.width, image.stride) || m_bRunFailed)
    return black();
  // The source's own chroma is read in the output's format.
  const int32_t sourceFormat = m_bChunk ? m_sourceChunk.pixel_format : m_sourceImage.pixel_format;
  if (m_parameter.nChromaStrength == 0 && image.pixel_format != sourceFormat) return black();
  // The first delivery pays for the run; later rectangles are cut from the held result.
  // StartProcess returns nothing, so its outcome is read from the members on the next line.
  if (!m_pResultYV12) StartProcess();
  if (m_bRunFailed || !m_pResultYV12) return black();

  const int32_t W = m_nAlignedWidth, H = m_nAlignedHeight;
  const IppiRect rect{image.start_x, image.start_y, image.width, image.height};
  ColorConvert& convert = m_pChain->deliveryConvert;
  try {
    InitlialThreadPool();
    convert.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(m_parameter.internalParameter.eYCbCrConversionMethod));
    // With chroma strength 0 the held result supplies the luma, while the chroma is taken from the
    // source picture, by rows for a chunk and by buffer and stride otherwise.
    if (m_parameter.nChromaStrength != 0)
      convert.ConvertYV12ToRGBMultiThread(m_pResultYV12, W, H, rect, image.buffer, image.stride, format);
    else if (m_bChunk)
      convert.ConvertChunkToRGBUnprocessUV(m_pResultYV12, m_sourceChunk.rows, W, H, rect, image.buffer, image.stride,
                                           format, 0, 1);
    else
      convert.ConvertToRGBUnprocessUV(m_pResultYV12, m_sourceImage.buffer, m_sourceImage.stride, W, H, rect,
                                      image.buffer, image.stride, format, 0, 1);
  } catch (const std::bad_alloc&) {
    // Covers whatever was partly written. The held result and m_bRunFailed are untouched, so a
    // later delivery can succeed without a new run.
    return black();
  }
  engutil::g_memory_manager.FreeUnused();
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
