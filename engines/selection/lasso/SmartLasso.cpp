#include "selection/lasso/SmartLasso.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/FileReplacement.h"
#include "platform/HostInfo.h"
#include "selection/image/KeltoShare.h"
#include "selection/lasso/SmartLassoDump.h"

namespace kelto {

using engutil::qvCreateImageHeader;
using engutil::qvReleaseImage;
using engutil::qvReleaseImageHeader;
using engutil::qvSetImageData;

namespace {

// What the lasso makes over the whole picture: its grey image, the refine
// and cursor masks, the edge detector's maps and the low-scale edge map.
constexpr uint64_t kLassoPictureBytes = 3;

// A folder that cannot be opened for reading is made (0755); one that then
// still cannot be had leaves the dump without a file.
bool EnsureFolder(const std::string& path) {
  if (FILE* probe = fopen(path.c_str(), "r")) {
    fclose(probe);
    return true;
  }
  mkdir(path.c_str(), 0755);
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SmartLasso::SmartLasso() {
  uint64_t hz = 0;
  const int64_t perMs =
      vxsys::ReadHostCounters("hw.cpufrequency_max", &hz, 1) ? static_cast<int64_t>(hz / 1000u) : 0;
  // A counter of unknown rate cannot give milliseconds: the monotonic clock
  // does, and the divisor never becomes 0.
  if (perMs > 0) {
    m_llTicksPerMs = perMs;
  } else {
    m_llTicksPerMs = 1;
    m_bMonotonicTime = true;
  }
}

SmartLasso::~SmartLasso() {
  engutil::PAutoTryLock lock(m_lock);
  // A call still running holds the lock and works on these buffers: they are
  // not freed under it.
  if (!lock.IsLocked()) return;
  ReleaseImageMemory();
  CloseDebugFile();
}

HRESULT SmartLasso::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (IsEqualInterfaceId(iid, IID_SMART_LASSO)) {
    *out = static_cast<ISmartLasso*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_SMART_LASSO_EX)) {
    *out = static_cast<ISmartLassoEx*>(this);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT SmartLasso::Initialize(const KT_Image& image, bool bSelectAlpha) {
  return Locked([&]() -> HRESULT {
    if (!image.pixels || image.width < 1 || image.height < 1) return E_FAIL;
    const bool alpha = bSelectAlpha && (image.format == 1 || image.format == 2);
    const int64_t pixelBytes = FormatPixelBytes(image.format);
    // A 16-bit source is first copied to 8 bits a channel. Past the
    // machine's memory, refused before anything changes.
    if (pixelBytes != 0 && !PictureFits(image.width, image.height, uint64_t(pixelBytes),
                                        kLassoPictureBytes + (image.format == 2 ? 4 : 0)))
      return E_OUTOFMEMORY;
    m_szImage = QvSize{image.width, image.height};
    if (pixelBytes == 0 || int64_t(image.stride) < int64_t(image.width) * pixelBytes) return RefuseAfterResize();
    QvImage* converted = nullptr;
    if (!InputKTImageTo8BitQvImage(image, converted, alpha)) return RefuseAfterResize();
    // Released on every path out, a throw included; the header of formats 0
    // and 1 frees only itself.
    engutil::QvImagePtr owned(converted);
    m_boundarySearch.Allocate(owned.get(), alpha);
    FinishInitialize();
    return S_OK;
  });
}

HRESULT SmartLasso::Initialize(const KT_SplitImage& image) {
  return Locked([&]() -> HRESULT {
    if (image.width < 1 || image.height < 1 || !image.pRed || !image.pGreen || !image.pBlue ||
        image.stride < image.width)
      return E_FAIL;
    if (!PictureFits(image.width, image.height, 3, kLassoPictureBytes)) return E_OUTOFMEMORY;
    m_szImage = QvSize{image.width, image.height};
    QvImage* planes[3] = {nullptr, nullptr, nullptr};
    unsigned char* const pixels[3] = {image.pRed, image.pGreen, image.pBlue};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      planes[k] = qvCreateImageHeader(m_szImage, 8, 1);
      ok = planes[k] && qvSetImageData(planes[k], pixels[k], image.stride) == 0;
    }
    if (ok) {
      m_boundarySearch.m_bExactGray = m_bExactGraySimulation;
      m_boundarySearch.Allocate(planes[0], planes[1], planes[2]);
    }
    for (QvImage*& plane : planes) qvReleaseImageHeader(&plane);
    if (!ok) return RefuseAfterResize();
    FinishInitialize();
    return S_OK;
  });
}

void SmartLasso::FinishInitialize() {
  m_cursorPathMask.Allocate(m_szImage);
  m_pathHistory.Allocate(QvSize{std::min(m_szImage.width, kHistorySide), std::min(m_szImage.height, kHistorySide)});
  m_nSearchBudget = kSearchBudget;
  if (engutil::g_my_config.m_nDumpInfo != 0) OpenDebugFile();
  Clear();
  m_bImageReady = true;
}

HRESULT SmartLasso::RefuseAfterResize() {
  ReleaseImageMemory();
  return E_FAIL;
}

void SmartLasso::ReleaseImageMemory() {
  m_boundarySearch.Release();
  m_cursorPathMask.Release();
  m_pathHistory.Release();
  m_bImageReady = false;
}

HRESULT SmartLasso::Uninitialize() {
  return Locked([&]() -> HRESULT {
    ReleaseImageMemory();
    if (engutil::g_my_config.m_nDumpInfo != 0) CloseDebugFile();
    return S_OK;
  });
}

HRESULT SmartLasso::GetCurrentTimeStamp(int64_t& nTimeStamp) {
  if (m_bMonotonicTime) {
    nTimeStamp = static_cast<int64_t>(vxsys::AbsoluteTime() / 1000000u);
    return S_OK;
  }
  uint64_t ticks = 0;
  ReadTSC(ticks);
  nTimeStamp = static_cast<int64_t>(ticks) / m_llTicksPerMs;
  return S_OK;
}

void SmartLasso::Clear() {
  m_boundaryManager.Clear();
  m_vecUnfreezePath.clear();
  m_cursorPathMask.Clear();
  m_boundarySearch.ReleaseNodes();
  m_pathHistory.Clear(QvRect{0, 0, m_szImage.width, m_szImage.height});
  m_bStraightLineMode = false;
  m_ptLastCursor = QvPoint{0, 0};
  m_fStepSum = 0.0f;
  m_dqStepLengths.clear();
  ClearMoveControl();
}

void SmartLasso::ClearMoveControl() {
  m_bMoving = false;
  m_nPrevIndex = 0;
  m_nMoveIndex = 0;
  m_ptPrev = QvPoint{0, 0};
  m_ptNext = QvPoint{0, 0};
  m_ptMoveStart = QvPoint{0, 0};
  m_bMoved = false;
}

void SmartLasso::OpenDebugFile() {
  CloseDebugFile();
  const char* home = getenv("HOME");
  const std::string a = std::string(home ? home : ".") + "/Desktop/Kelto";
  const std::string b = a + "/SmartLasso";
  char name[1024];
  const int length = snprintf(name, sizeof name, "%s/Lasso_Dump_%u.txt", b.c_str(),
                              static_cast<unsigned>(time(nullptr)));
  // A cut name would open another file than the one meant.
  if (length < 0 || size_t(length) >= sizeof name) return;
  if (!EnsureFolder(a) || !EnsureFolder(b)) return;
  FILE* file = vxfiles::CreateInPlace(name);
  std::lock_guard<std::mutex> guard(m_dumpLock);
  m_pDumpFile = file;
}

void SmartLasso::CloseDebugFile() {
  std::lock_guard<std::mutex> guard(m_dumpLock);
  if (m_pDumpFile) fclose(m_pDumpFile);
  m_pDumpFile = nullptr;
}

void SmartLasso::Record(const LassoDumpRecord& record) {
  std::lock_guard<std::mutex> guard(m_dumpLock);
  record.Dump(m_pDumpFile);
}

}  // namespace kelto
