// The magic selection object's lifetime: construction, binding to a source
// at the working scale, the switches, the workers and the release of what
// a binding made.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/FileReplacement.h"
#include "platform/HostInfo.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/base/BusyCall.h"
#include "selection/image/KeltoShare.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

using engutil::QvImagePtr;

namespace {

// Passed to tq_NeedScale as the limit for both width and height. The scaled image, the stroke maps
// and the segmentation all work at the size that comes back.
constexpr int kWorkingSide = 800;
const SelectionStroke kEmptyStroke{0, 0, -1, true, false, true, 0};


// Both factors are widened before the multiplication. A stride of 120000 over 40000 rows is
// 4800000000 bytes, which a 32-bit int product could not hold.
size_t ImageBytes(const QvImage* image) { return size_t(image->rowStride) * size_t(image->height); }

// A folder made with mode 0755 unless it can already be opened for reading.
void EnsureFolder(const std::string& path) {
  if (FILE* probe = fopen(path.c_str(), "r")) {
    fclose(probe);
    return;
  }
  // mkdir makes one level and not its missing parents, so a nested path has to be built from the
  // outside in, as PrepareDumpInformation does with its two calls.
  mkdir(path.c_str(), 0755);
}

// Byte 0 of every three-byte pixel of `out` from the one-channel image.
bool GreyToColour(const QvImage* grey, QvImage* out) { return engutil::ippiGrayToBGR(grey, out) == 0; }

// The alpha bytes of a four-channel image as a new one-channel image.
QvImage* AlphaOf(const QvImage* bgra) {
  // The new image belongs to the caller, and null means it could not be created. The source must
  // have four channels, since the conversion reads it as BGRA.
  QvImage* alpha = engutil::qvCreateImage(engutil::qvGetSize(bgra), 8, 1);
  if (alpha)
    engutil::ColorConverter::BGRA32ToAlpha8(bgra->imageData, bgra->rowStride, alpha->imageData, alpha->rowStride,
                                            bgra->width, bgra->height);
  return alpha;
}

}  // namespace

// Gives 16-byte aligned, uninitialised memory that goes back through FreeBytes. Zero bytes and a
// failed allocation both give null, so a caller needs one test for the two.
unsigned char* AllocateBytes(size_t bytes) {
  void* p = nullptr;
  if (bytes == 0 || posix_memalign(&p, 16, bytes) != 0) return nullptr;
  return static_cast<unsigned char*>(p);
}

// Taking the pointer by reference lets it be cleared here, so releasing the same member twice does
// nothing the second time. That matters because FreeResources runs before a binding, after a
// failed one and in the destructor.
void FreeBytes(unsigned char*& p) {
  free(p);
  p = nullptr;
}

// ---- construction ----

MagicSelection::MagicSelection()
    : m_lastStroke(kEmptyStroke), m_recordStroke(kEmptyStroke), m_nThreadCount(engutil::GetHardwareThreadCount()) {
  // "hw.cpufrequency_max" is the calibrated time-stamp-counter rate in Hz;
  // without it the time stamps fall back to the monotonic clock.
  uint64_t hz = 0;
  // The rate is kept in thousands, which makes it ticks per millisecond: 2400000000 Hz is stored
  // as 2400000. If the read fails, the member keeps its default.
  if (vxsys::ReadHostCounters("hw.cpufrequency_max", &hz, 1) && hz / 1000 <= uint64_t(INT64_MAX))
    m_nCpuFrequency = int64_t(hz / 1000);
}

MagicSelection::~MagicSelection() {
  FreeResources();
  // FreeResources leaves the action history alone, so the destructor has to clear it separately.
  ClearHistory();
  m_scatterBuffer.Release();
}

HRESULT MagicSelection::QueryInterface(const VxInterfaceId& iid, void** out) {
  // A null out is refused before it is written to. After that *out is cleared first, so an unknown
  // id gives E_FAIL together with a null pointer.
  if (!out) return E_FAIL;
  *out = nullptr;
  // Each cast picks its own interface base, because the two bases can sit at different addresses
  // in the object. No reference is counted here, so the pointer is good only while the object
  // lives.
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION)) {
    *out = static_cast<IMagicSelection*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION_EX)) {
    *out = static_cast<IMagicSelectionEx*>(this);
    return S_OK;
  }
  return E_FAIL;
}

namespace {

// What the set-up makes over the whole picture besides what it reads: the
// grey image, the edge and thick-edge maps, the gradient strips and the
// packed stroke maps.
constexpr uint64_t kMagicPictureBytes = 5;

// False for a positive size whose set-up, reading `callerBytes` a pixel of
// the caller's, passes the machine's memory; other sizes are the binding's
// own refusal.
bool PictureAffordable(int width, int height, int64_t callerBytes) {
  // A zero or negative size passes on purpose: the binding then refuses it with E_FAIL, which
  // keeps E_OUTOFMEMORY for real sizes that are too large.
  if (width <= 0 || height <= 0) return true;
  return PictureFits(width, height, uint64_t(callerBytes), kMagicPictureBytes);
}

}  // namespace

// ---- the slots: one call at a time ----

HRESULT MagicSelection::Initialize(const KT_Image& image, bool bSelectAlpha) {
  // Each guarded slot has the same shape: the work sits in the Unguarded method and BusyCall runs
  // it under m_csBusy. Code already inside a slot should call the Unguarded form, because another
  // BusyCall would meet the one in progress.
  return BusyCall(m_csBusy, [&] { return InitializeUnguarded(image, bSelectAlpha); });
}
HRESULT MagicSelection::Initialize(const KT_SplitImage& image) {
  return BusyCall(m_csBusy, [&] { return InitializeUnguarded(image); });
}
HRESULT MagicSelection::Uninitialize() {
  return BusyCall(m_csBusy, [&] { return UninitializeUnguarded(); });
}
HRESULT MagicSelection::MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) {
  return BusyCall(m_csBusy, [&] { return MagicSelectUnguarded(stroke, mask, bChanged); });
}
HRESULT MagicSelection::ClearStrokeHistory() {
  return BusyCall(m_csBusy, [&] { return ClearStrokeHistoryUnguarded(); });
}
HRESULT MagicSelection::Undo(int nStep) {
  return BusyCall(m_csBusy, [&] { return UndoUnguarded(nStep); });
}
HRESULT MagicSelection::Redo(int nStep) {
  return BusyCall(m_csBusy, [&] { return RedoUnguarded(nStep); });
}
HRESULT MagicSelection::UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded,
                                         int nTotal) {
  return BusyCall(m_csBusy, [&] { return UpdateAlphaImageUnguarded(mask, strokes, nRecorded, nTotal); });
}
HRESULT MagicSelection::SetAggressiveSelectionMode(bool bEnable) {
  return BusyCall(m_csBusy, [&] { return SetAggressiveSelectionModeUnguarded(bEnable); });
}
HRESULT MagicSelection::SetDoThickEdgeExtension(bool bEnable) {
  return BusyCall(m_csBusy, [&] { return SetDoThickEdgeExtensionUnguarded(bEnable); });
}
HRESULT MagicSelection::SetExactGraySimulation(bool bEnable) {
  return BusyCall(m_csBusy, [&] { return SetExactGraySimulationUnguarded(bEnable); });
}
HRESULT MagicSelection::DumpThickEdgeExtensionMap(const char* path) {
  return BusyCall(m_csBusy, [&] { return DumpThickEdgeExtensionMapUnguarded(path); });
}
HRESULT MagicSelection::SetEnableNewAlgorithm(bool bEnable) {
  return BusyCall(m_csBusy, [&] { return SetEnableNewAlgorithmUnguarded(bEnable); });
}

// ---- binding ----

HRESULT MagicSelection::InitializeUnguarded(const KT_Image& image, bool bSelectAlpha) {
  try {
    // The old binding goes before the new image is looked at, so a refused image leaves the object
    // unbound and not on its previous picture.
    FreeResources();
    const int64_t pixelBytes = FormatPixelBytes(image.format);
    if (!PictureAffordable(image.width, image.height, pixelBytes + (image.format == 2 ? 4 : 0))) {
      // Nothing has been built since FreeResources, so this path clears the flag itself. Going
      // through FinishInitialize would turn the result into E_FAIL.
      m_bInitialized = false;
      return E_OUTOFMEMORY;
    }
    m_bPlanarSource = false;
    // Alpha selection is kept for formats 1 and 2 and dropped without an error for others. It has
    // to be settled before DoInitialize, because the source conversion, the scaled image and the
    // grey image all branch on it.
    m_bSelectAlpha = bSelectAlpha && (image.format == 1 || image.format == 2);
    return FinishInitialize(DoInitialize(image));
  } catch (...) {
    return FinishInitialize(false);
  }
}

HRESULT MagicSelection::InitializeUnguarded(const KT_SplitImage& image) {
  try {
    FreeResources();
    // Three bytes a pixel, one from each of the caller's planes.
    if (!PictureAffordable(image.width, image.height, 3)) {
      m_bInitialized = false;
      return E_OUTOFMEMORY;
    }
    m_bPlanarSource = true;
    m_bSelectAlpha = false;
    return FinishInitialize(DoInitialize(image));
  } catch (...) {
    return FinishInitialize(false);
  }
}

// The common end of both bindings. On failure it releases whatever the steps had built, which is
// why they can return false halfway without cleaning up their members. The dump file is opened
// after success, as FreeResources would close it again.
HRESULT MagicSelection::FinishInitialize(bool ok) {
  m_bInitialized = ok;
  if (!ok) {
    FreeResources();
    return E_FAIL;
  }
  if (engutil::g_my_config.m_nDumpInfo != 0) PrepareDumpInformation();
  return S_OK;
}

HRESULT MagicSelection::UninitializeUnguarded() {
  // The switches and m_actionHistory are not reset by this release.
  FreeResources();
  m_bInitialized = false;
  return S_OK;
}

// The && matters: InitializeModule reads the source images that PrepareSourceImage sets, so it
// must not run when that step failed.
bool MagicSelection::DoInitialize(const KT_Image& image) { return PrepareSourceImage(image) && InitializeModule(); }

bool MagicSelection::DoInitialize(const KT_SplitImage& image) {
  return PrepareSourceImage(image) && InitializeModule();
}

bool MagicSelection::PrepareSourceImage(const KT_Image& image) {
  return InputKTImageTo8BitQvImage(image, m_pSourceImage, m_bSelectAlpha);
}

bool MagicSelection::PrepareSourceImage(const KT_SplitImage& image) {
  // A plane holds one byte a pixel, so a picture 640 wide needs a stride of at least 640. The one
  // stride serves all three planes, and the later conversions rely on that when they pass a single
  // step for the three.
  if (!image.pRed || !image.pGreen || !image.pBlue || image.width <= 0 || image.height <= 0 ||
      image.stride < image.width)
    return false;
  const QvSize size{image.width, image.height};
  QvImage** headers[3] = {&m_pSourcePlaneR, &m_pSourcePlaneG, &m_pSourcePlaneB};
  unsigned char* planes[3] = {image.pRed, image.pGreen, image.pBlue};
  for (int i = 0; i < 3; ++i) {
    *headers[i] = engutil::qvCreateImageHeader(size, 8, 1);
    if (!*headers[i] || engutil::qvSetImageData(*headers[i], planes[i], image.stride) != 0) return false;
  }
  return true;
}

// Builds everything a binding needs from the source, and the order is fixed. Size and factors come
// first, then the scaled image, the workers, the edge maps that use those workers, the stroke
// maps, and last the segmentation on the finished scaled image. A false return leaves partial
// members for FinishInitialize to release.
bool MagicSelection::InitializeModule() {
  try {
    const QvImage* source = m_bPlanarSource ? m_pSourcePlaneR : m_pSourceImage;
    if (!source || (m_bPlanarSource && (!m_pSourcePlaneG || !m_pSourcePlaneB))) return false;
    m_nWidth = source->width;
    m_nHeight = source->height;

    int sw = m_nWidth;
    int sh = m_nHeight;
    engutil::tq_NeedScale(sw, sh, kWorkingSide, kWorkingSide);
    if (sw <= 0 || sh <= 0) return false;
    m_nScaleWidth = sw;
    m_nScaleHeight = sh;
    // The factors start at exactly 1 and change only on an axis whose size changed, so
    // PrepareScaleImage can compare them with 1.0f directly.
    m_fScaleX = m_fScaleY = m_fInvScaleX = m_fInvScaleY = 1.0f;
    if (sw != m_nWidth) {
      // Each axis has its own factor because whole-pixel sizes can round differently. If a width
      // of 4000 comes back as 800, m_fScaleX is 0.2 and m_fInvScaleX is 5.
      m_fScaleX = float(sw) / float(m_nWidth);
      m_fInvScaleX = float(m_nWidth) / float(sw);
    }
    if (sh != m_nHeight) {
      m_fScaleY = float(sh) / float(m_nHeight);
      m_fInvScaleY = float(m_nHeight) / float(sh);
    }

    if (!PrepareScaleImage()) return false;
    // This must come before PrepareEdgeMaps, whose bands are handed to these workers.
    if (!InitWorkThreads()) return false;
    bool ownedGrey = false;
    QvImage* grey = PrepareSourceGreyImage(ownedGrey);
    if (!grey) return false;
    // The band map and the edge map on the workers at once.
    const bool edges = PrepareEdgeMaps(grey, m_pThickEdgeMap);
    // When the source is already a single alpha channel, grey is m_pSourceImage itself, and
    // releasing it here would destroy the bound source. The flag tells the two cases apart.
    if (ownedGrey) engutil::qvReleaseImage(&grey);
    if (!edges) return false;

    const QvSize scale{sw, sh};
    for (QvImage** image : {&m_pSegmentImage, &m_pScaleAlpha, &m_pScaleWorkMask, &m_pStrokeMap,
                            &m_pBackupStrokeMap, &m_pCacheStrokeMap}) {
      *image = engutil::qvCreateImage(scale, 8, 1);
      if (!*image) return false;
    }
    // A source pixel takes two bits, four pixels to a byte, and the row is rounded up: a width of
    // 10 needs (10 + 3) / 4 = 3 bytes. These maps have the full source size, while the image maps
    // above have the working size.
    m_nPackedMapStride = (m_nWidth + 3) / 4;
    const size_t packedBytes = size_t(m_nPackedMapStride) * size_t(m_nHeight);
    for (unsigned char** map : {&m_pPackedSourceMap, &m_pBackupPackedMap, &m_pCachePackedMap}) {
      *map = AllocateBytes(packedBytes);
      if (!*map) return false;
    }
    // Runs once all the stroke maps exist. The packed ones come from AllocateBytes with undefined
    // contents.
    DoClearStrokeHistory();

    return m_grabcut.Initialize(m_pScaleImage->imageData, sw, sh, m_pScaleImage->rowStride);
  } catch (...) {
    return false;
  }
}

// Brings each accepted source layout to one three-channel BGR image at the working scale. A
// failure at any step falls through to the release at the end, so m_pScaleImage is either complete
// or null.
bool MagicSelection::PrepareScaleImage() {
  const QvSize scale{m_nScaleWidth, m_nScaleHeight};
  const bool unscaled = m_fScaleX == 1.0f && m_fScaleY == 1.0f;
  m_pScaleImage = engutil::qvCreateImage(scale, 8, 3);
  bool ok = m_pScaleImage != nullptr;
  if (ok && m_bPlanarSource) {
    // B, G, R from the blue, green and red planes.
    const QvImage* from[3] = {m_pSourcePlaneB, m_pSourcePlaneG, m_pSourcePlaneR};
    QvImagePtr resized[3];
    const Ipp8u* planes[3] = {nullptr, nullptr, nullptr};
    // The planar copy takes one step for all three planes. That holds in both cases: unscaled
    // planes share the caller's stride, and the resized ones are created with the same size and
    // depth, so the last stride stands for the others.
    int step = from[0]->rowStride;
    for (int i = 0; ok && i < 3; ++i) {
      if (unscaled) {
        planes[i] = from[i]->imageData;
        continue;
      }
      resized[i].reset(engutil::qvCreateImage(scale, 8, 1));
      ok = resized[i] && engutil::ippiResize(from[i], resized[i].get(), 2) == 0;
      if (ok) {
        planes[i] = resized[i]->imageData;
        step = resized[i]->rowStride;
      }
    }
    ok = ok && ippiCopy_8u_P3C3R(planes, step, m_pScaleImage->imageData, m_pScaleImage->rowStride,
                                 IppiSize{scale.width, scale.height}) == ippStsNoErr;
  } else if (ok) {
    const QvImage* source = m_pSourceImage;
    const int channels = source->channels;
    QvImagePtr resized;
    // These layouts still need a channel conversion, so they are resized into a temporary first. A
    // three-channel source is resized straight into m_pScaleImage further down.
    if (!unscaled && (m_bSelectAlpha || channels == 4)) {
      resized.reset(engutil::qvCreateImage(scale, 8, channels));
      ok = resized && engutil::ippiResize(source, resized.get(), 2) == 0;
    }
    const QvImage* working = resized ? resized.get() : source;
    // Deliberately empty: a failed resize must skip every conversion, since working would still
    // point at the full-size source, and go on to the release.
    if (!ok) {
    } else if (m_bSelectAlpha && channels == 1) {
      ok = GreyToColour(working, m_pScaleImage);
    } else if (m_bSelectAlpha && channels == 4) {
      // The alpha is spread over the three channels, so the segmentation sees it as a grey
      // picture.
      QvImagePtr alpha(AlphaOf(working));
      ok = alpha && GreyToColour(alpha.get(), m_pScaleImage);
    } else if (channels == 3) {
      ok = (unscaled ? engutil::ippiCopy(source, m_pScaleImage) : engutil::ippiResize(source, m_pScaleImage, 2)) ==
           0;
    } else if (channels == 4) {
      ok = ippiCopy_8u_AC4C3R(working->imageData, working->rowStride, m_pScaleImage->imageData,
                              m_pScaleImage->rowStride, IppiSize{scale.width, scale.height}) == ippStsNoErr;
    } else {
      // Other channel counts are refused, including a one-channel source without alpha selection.
      ok = false;
    }
  }
  if (!ok) engutil::qvReleaseImage(&m_pScaleImage);
  return ok;
}

// Makes the full-size grey image for the edge maps. The caller must release the result exactly
// when owned comes back true. Null means failure.
QvImage* MagicSelection::PrepareSourceGreyImage(bool& owned) {
  owned = true;
  const QvSize size{m_nWidth, m_nHeight};
  if (!m_bPlanarSource) {
    const QvImage* source = m_pSourceImage;
    if (m_bSelectAlpha && source->channels == 1) {
      owned = false;
      return m_pSourceImage;
    }
    if (m_bSelectAlpha) return AlphaOf(source);
    QvImagePtr grey(engutil::qvCreateImage(size, 8, 1));
    if (!grey) return nullptr;
    const int status = source->channels == 3 ? engutil::ippiBGRToGray(source, grey.get())
                                             : engutil::ippiBGRAToGray(source, grey.get());
    // release() hands the image to the caller on success. On failure the smart pointer still holds
    // it and frees it.
    return status == 0 ? grey.release() : nullptr;
  }
  QvImagePtr grey(engutil::qvCreateImage(size, 8, 1));
  if (!grey) return nullptr;
  const IppiSize roi{m_nWidth, m_nHeight};
  const int step = m_pSourcePlaneR->rowStride;
  // Interleaves the planes first and then uses the same conversion as a three-channel source, so
  // both kinds of input go through the same grey arithmetic. It costs a temporary image of three
  // bytes a pixel.
  if (m_bExactGraySimulation) {
    QvImagePtr bgr(engutil::qvCreateImage(size, 8, 3));
    const Ipp8u* const planes[3] = {m_pSourcePlaneB->imageData, m_pSourcePlaneG->imageData,
                                    m_pSourcePlaneR->imageData};
    if (!bgr || ippiCopy_8u_P3C3R(planes, step, bgr->imageData, bgr->rowStride, roi) != ippStsNoErr ||
        engutil::ippiBGRToGray(bgr.get(), grey.get()) != 0)
      return nullptr;
    return grey.release();
  }
  // The order here is R, G, B, the reverse of the interleaving above. The luma weights are about
  // 0.299, 0.587 and 0.114, so pure red gives 76, but would give 29 if red and blue were swapped.
  const Ipp8u* const planes[3] = {m_pSourcePlaneR->imageData, m_pSourcePlaneG->imageData,
                                  m_pSourcePlaneB->imageData};
  if (ippiRGBToY_JPEG_8u_P3C1R(planes, step, grey->imageData, grey->rowStride, roi) != ippStsNoErr) return nullptr;
  return grey.release();
}

// ---- switches ----

HRESULT MagicSelection::NotifyBatchTest() { return S_OK; }

HRESULT MagicSelection::SetAggressiveSelectionModeUnguarded(bool bEnable) {
  m_grabcut.SetAggressiveSelectionMode(bEnable);
  return S_OK;
}

HRESULT MagicSelection::SetDoThickEdgeExtensionUnguarded(bool bEnable) {
  m_bDoThickEdgeExtension = bEnable;
  return S_OK;
}

HRESULT MagicSelection::SetExactGraySimulationUnguarded(bool bEnable) {
  // PrepareSourceGreyImage reads this flag during binding and for split images only, so it has to
  // be set before Initialize to affect that picture.
  m_bExactGraySimulation = bEnable;
  return S_OK;
}

HRESULT MagicSelection::SetEnableNewAlgorithmUnguarded(bool bEnable) {
  m_bEnableNewAlgorithm = bEnable;
  // The flag is held here and in m_grabcut, and the two have to change together.
  m_grabcut.SetEnableNewAlgorithm(bEnable);
  return S_OK;
}

// ---- workers ----

bool MagicSelection::InitWorkThreads() {
  // The old workers are closed while m_nThreadCount still describes their array.
  UnInitWorkThreads();
  const int n = m_nThreadCount < 1 ? 1 : m_nThreadCount;
  m_pThreadParams = new (std::nothrow) MSThreadParam[size_t(n)];
  m_pThreads = new (std::nothrow) PThreadControl[size_t(n)];
  if (!m_pThreadParams || !m_pThreads) {
    UnInitWorkThreads();
    return false;
  }
  // The count is stored once both arrays exist, because UnInitWorkThreads and DoMultiThreadProcess
  // use it as their length. A reported count of 0 becomes one worker.
  m_nThreadCount = n;
  // All slots are filled before any thread starts, since a worker reads its index and owner from
  // its slot straight away.
  for (int i = 0; i < n; ++i) {
    m_pThreadParams[i].nIndex = i;
    m_pThreadParams[i].pOwner = this;
  }
  // Every band operation hands a band to each worker it counts, so a worker
  // that cannot be started leaves the binding unusable.
  for (int i = 0; i < n; ++i)
    if (m_pThreads[i].CreateThreadRun(&MagicSelection::Thread_MagicSelection, &m_pThreadParams[i]) != 0)
      return false;
  return true;
}

// The threads are closed before the arrays go, because each worker keeps using its control and its
// slot inside them until its loop ends.
void MagicSelection::UnInitWorkThreads() {
  if (m_pThreads)
    for (int i = 0; i < m_nThreadCount; ++i) m_pThreads[i].CloseThread();
  delete[] m_pThreads;  // destroyed in reverse order
  m_pThreads = nullptr;
  delete[] m_pThreadParams;
  m_pThreadParams = nullptr;
}

// Runs bands 0 to n - 1 at once and returns when they have finished. The caller must first set
// nTaskType and pTaskParam in the first n slots, and n may not exceed the worker count.
void MagicSelection::DoMultiThreadProcess(int n) {
  if (n <= 0) return;
  // Bands past the workers would be handed to slots that do not exist.
  if (!m_pThreads || !m_pThreadParams || n > m_nThreadCount)
    throw std::runtime_error("more bands than workers");
  for (int i = 0; i < n; ++i) {
    // Cleared before the signal: once the worker is running, it may write its own failure here.
    m_pThreadParams[i].failure = nullptr;
    m_pThreads[i].SignalStart();
  }
  // A band that failed has not been worked: the step fails instead of
  // going on with that band unset.
  std::exception_ptr failure;
  // Every band is waited for even after one has failed, so no worker is still using its record
  // when the caller gets control back. With four bands where 1 and 3 throw, all four are awaited,
  // band 1's exception is kept and band 3's is dropped.
  for (int i = 0; i < n; ++i) {
    const int status = m_pThreads[i].WaitCycleComplete();
    if (!failure && m_pThreadParams[i].failure) failure = m_pThreadParams[i].failure;
    if (!failure && status != 0) failure = std::make_exception_ptr(std::runtime_error("a worker's band failed"));
  }
  // Dropping the record pointers keeps a later cycle from reading a record that the caller has
  // since destroyed.
  for (int i = 0; i < n; ++i) {
    m_pThreadParams[i].pTaskParam = nullptr;
    m_pThreadParams[i].failure = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

// The loop each worker runs: wait for a start, work the band in its slot, report completion. It
// ends when WaitForStart returns false.
void* MagicSelection::Thread_MagicSelection(void* param) {
  MSThreadParam* slot = static_cast<MSThreadParam*>(param);
  if (!slot || !slot->pOwner) return nullptr;
  PThreadControl& control = slot->pOwner->m_pThreads[slot->nIndex];
  while (control.WaitForStart()) {
    // The try is inside the loop, so a throwing band costs that band and not the worker. The
    // exception is parked in the slot and rethrown on the calling thread by DoMultiThreadProcess.
    try {
      void* record = slot->pTaskParam;
      const int32_t task = slot->nTaskType;
      // A task without its record would be read through null.
      if (task >= MS_TASK_EROSION && task <= MS_TASK_PREPARE_EDGE_MAPS && !record)
        throw std::invalid_argument("a band task without its record");
      switch (task) {
        case MS_TASK_EROSION: Proc_Erosion(static_cast<MS_TParam_Erosion*>(record)); break;
        case MS_TASK_DILATION: Proc_Dilation(static_cast<MS_TParam_Dilation*>(record)); break;
        case MS_TASK_SMOOTH: Proc_Smooth(static_cast<MS_TParam_Smooth*>(record)); break;
        case MS_TASK_MASKED_COPY: Proc_MaskedCopy(static_cast<MS_TParam_MaskedCopy*>(record)); break;
        case MS_TASK_MASKED_SET: Proc_MaskedSet(static_cast<MS_TParam_MaskedSet*>(record)); break;
        case MS_TASK_CHECK_ALPHA_MATTING:
          Proc_CheckAlphaMatting(static_cast<MS_TParam_CheckAlphaMatting*>(record));
          break;
        case MS_TASK_PREPARE_THICK_EDGE_MAP:
          slot->pOwner->Proc_PrepareThickEdgeMap(static_cast<MS_TParam_PrepareThickEdgeMap*>(record));
          break;
        case MS_TASK_PREPARE_EDGE_MAP:
          slot->pOwner->Proc_PrepareEdgeMap(static_cast<MS_TParam_PrepareEdgeMap*>(record));
          break;
        case MS_TASK_PREPARE_EDGE_MAPS:
          slot->pOwner->Proc_PrepareEdgeMaps(static_cast<MS_TParam_PrepareEdgeMaps*>(record));
          break;
        case MS_TASK_REFINE_BOUNDARY_X:
          slot->pOwner->Proc_RefineBoundaryX(static_cast<MS_TParam_RefineBoundaryX*>(record));
          break;
        case MS_TASK_REFINE_BOUNDARY_Y:
          slot->pOwner->Proc_RefineBoundaryY(static_cast<MS_TParam_RefineBoundaryY*>(record));
          break;
        default: break;
      }
    } catch (...) {
      slot->failure = std::current_exception();
    }
    // Outside the try, so a failed band reports completion too. Without it DoMultiThreadProcess
    // would go on waiting for this worker.
    control.SignalComplete();
  }
  return nullptr;
}

// ---- release ----

void MagicSelection::FreeResources() {
  // This may run on a half-built binding or on none, so each release has to accept members that
  // were not set.
  engutil::qvReleaseImage(&m_pSourceImage);
  engutil::qvReleaseImage(&m_pSourcePlaneR);
  engutil::qvReleaseImage(&m_pSourcePlaneG);
  engutil::qvReleaseImage(&m_pSourcePlaneB);
  engutil::qvReleaseImage(&m_pScaleImage);
  engutil::qvReleaseImage(&m_pSegmentImage);
  engutil::qvReleaseImage(&m_pScaleAlpha);
  engutil::qvReleaseImage(&m_pScaleWorkMask);
  engutil::qvReleaseImage(&m_pStrokeMap);
  engutil::qvReleaseImage(&m_pThickEdgeMap);
  engutil::qvReleaseImage(&m_pEdgeMap);
  m_gradientMagnitude.Release();
  FreeBytes(m_pPackedSourceMap);
  // The stride is reset with the maps it describes.
  m_nPackedMapStride = 0;
  engutil::qvReleaseImage(&m_pBackupStrokeMap);
  FreeBytes(m_pBackupPackedMap);
  engutil::qvReleaseImage(&m_pCacheStrokeMap);
  FreeBytes(m_pCachePackedMap);
  FreeBytes(m_pOrientBuffer);
  engutil::qvReleaseImage(&m_pBlockEdgeImage);
  m_cannyDetector.FreeMemory();
  // fclose must not be given a null pointer, and the file exists only when dumping was on.
  if (m_pDumpFile) fclose(m_pDumpFile);
  m_pDumpFile = nullptr;
  ReleaseLocalBuffers();
  m_grabcut.Uninitialize();
  // The workers touch the images only during DoMultiThreadProcess, which waits for its bands, so
  // they are idle by now and can be closed after the images are gone.
  UnInitWorkThreads();
}

void MagicSelection::ReleaseLocalBuffers() {
  FreeBytes(m_pLocalScaleBuffer);
  FreeBytes(m_pLocalSourceBuffer);
  FreeBytes(m_pLocalBuffer3);
  FreeBytes(m_pThickEdgeBackup);
  engutil::qvReleaseImage(&m_pOriginalAlphaRoi);
  // Pointers handed out by RequestAdaptiveBuffer come from this pool and must not be used after
  // this.
  m_scatterBuffer.Release();
}

void MagicSelection::ClearHistory() {
  m_actionHistory.clear();
  // clear() alone may keep the capacity, and shrink_to_fit asks for that memory back. The position
  // is reset too, as it would otherwise refer to entries that are gone.
  m_actionHistory.shrink_to_fit();
  m_nActionPosition = 0;
}

// ---- the local buffer pool ----

void MagicSelection::RequestScatterAdaptiveBuffer(ScatterBufferStructure<unsigned char>& request, int32_t limit) {
  // The whole request is checked before the pool is touched, so a bad size cannot leave it partly
  // served. Zero sizes are allowed, negative ones are not. Failure is reported by throwing
  // LocalBufferBadAlloc.
  if (request.count <= 0 || !request.sizes || !request.arrayIndex || !request.pointers || limit <= 0)
    throw LocalBufferBadAlloc();
  for (int32_t i = 0; i < request.count; ++i)
    if (request.sizes[i] < 0) throw LocalBufferBadAlloc();
  // Tries the memory the pool already has and allocates a new array only if the request does not
  // fit there.
  if (!m_scatterBuffer.AssignToCurrentArray(request) && !m_scatterBuffer.AllocateNewArray(request, limit))
    throw LocalBufferBadAlloc();
}

// A one-piece request to the pool. The memory stays the pool's, so the caller must not free it. A
// size of 3221225472 is above INT32_MAX and throws here, where the cast below would otherwise
// change its value.
unsigned char* MagicSelection::RequestAdaptiveBuffer(int64_t size) {
  // A piece's size is 32-bit in the pool; a request whose bookkeeping could
  // not be allocated has no entry to fill.
  if (size < 0 || size > INT32_MAX) throw LocalBufferBadAlloc();
  ScatterBufferStructure<unsigned char> request(1);
  if (request.count != 1) throw LocalBufferBadAlloc();
  request.sizes[0] = int32_t(size);
  RequestScatterAdaptiveBuffer(request, kScatterPoolLimit);
  return request.pointers[0];
}

// ---- the dump file ----

void MagicSelection::PrepareDumpInformation() {
  // Without HOME the folders are made under the current directory.
  const char* home = getenv("HOME");
  std::string folder = std::string(home ? home : ".") + "/Desktop/Kelto";
  EnsureFolder(folder);
  folder += "/Magic Selection";
  EnsureFolder(folder);
  char name[64];
  // The longest name is 9 characters, 10 digits and 4 for the extension, 23 in all, so it fits the
  // buffer with room for the terminator.
  snprintf(name, sizeof name, "/MS_Dump_%u.txt", unsigned(time(nullptr)));
  if (m_pDumpFile) fclose(m_pDumpFile);
  m_pDumpFile = vxfiles::CreateInPlace(folder + name);
}

// Draws the packed source labels on a black full-size picture, which the caller must release.
QvImage* MagicSelection::CreateSourceStrokeDumpImage() const {
  // Unbound: no labels to draw.
  if (!m_pPackedSourceMap || m_nWidth <= 0 || m_nHeight <= 0) return nullptr;
  QvImage* image = engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 3);
  if (!image) return nullptr;
  std::memset(image->imageData, 0, ImageBytes(image));
  for (int y = 0; y < m_nHeight; ++y) {
    const unsigned char* packed = m_pPackedSourceMap + size_t(y) * size_t(m_nPackedMapStride);
    unsigned char* row = image->imageData + size_t(y) * size_t(image->rowStride);
    for (int x = 0; x < m_nWidth; ++x) {
      // Pixel x mod 4 = 0 in bits 7-6.
      const int label = (packed[x >> 2] >> (6 - 2 * (x & 3))) & 3;
      // The label is also the byte offset in the pixel: 1 sets the green byte and 2 the red one in
      // BGR order, while 0 and 3 stay black. For x = 5 the label is in byte 1, shifted down by 6 -
      // 2 = 4, which is bits 5-4.
      if (label == 1 || label == 2) row[3 * x + label] = 255;
    }
  }
  return image;
}

// The working-scale counterpart of the dump above, with the same colours. Here a label takes a
// whole byte, so no unpacking is needed. The caller releases the image.
QvImage* MagicSelection::CreateStrokeDumpImage() const {
  // Unbound: no labels to draw.
  if (!m_pStrokeMap) return nullptr;
  QvImage* image = engutil::qvCreateImage(engutil::qvGetSize(m_pStrokeMap), 8, 3);
  if (!image) return nullptr;
  std::memset(image->imageData, 0, ImageBytes(image));
  for (int y = 0; y < m_pStrokeMap->height; ++y) {
    const unsigned char* labels = m_pStrokeMap->imageData + size_t(y) * size_t(m_pStrokeMap->rowStride);
    unsigned char* row = image->imageData + size_t(y) * size_t(image->rowStride);
    for (int x = 0; x < m_pStrokeMap->width; ++x)
      if (labels[x] == 1 || labels[x] == 2) row[3 * x + labels[x]] = 255;
  }
  return image;
}

}  // namespace kelto
