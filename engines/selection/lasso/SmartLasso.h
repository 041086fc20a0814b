// The live-wire ("magnetic") lasso object (IID_SMART_LASSO), with
// ISmartLassoEx as its second base. Every operation but QueryInterface and
// GetCurrentTimeStamp runs under one try-lock and answers E_FAIL at once
// when another call holds it; none lets an exception out (std::bad_alloc
// answers E_OUTOFMEMORY).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "selection/base/BusyCall.h"
#include "selection/lasso/BoundaryManager.h"
#include "selection/lasso/BoundarySearch.h"
#include "selection/lasso/CursorPathMask.h"
#include "selection/base/Rounding.h"
#include "selection/lasso/PathHistory.h"
#include "selection/include/KeltoInterfaces.h"

namespace kelto {

using engutil::PCritSec;

class LassoDumpRecord;


// Appends the integer Bresenham line from a to b, both ends included.
void AppendStraightLine(std::vector<QvPoint>& out, const QvPoint& a, const QvPoint& b);
// nTimeStamp - last, held at the 64-bit limits rather than overflowing.
int64_t TimeSince(int64_t nTimeStamp, int64_t last);

// Fills a closed outline into an 8-bit mask: the outline's pixels are drawn
// into a working image over its bounding rectangle (sides rounded up to a
// multiple of 16), the enclosed area filled, the rectangle copied out.
class RegionManager {
 public:
  RegionManager() = default;
  ~RegionManager() { Release(); }
  RegionManager(const RegionManager&) = delete;
  RegionManager& operator=(const RegionManager&) = delete;

  // A zeroed working image for region; null when it cannot be had.
  QvImage* Allocate(const QvRect& region);
  void Release();
  void Clear();
  // Draws the outline's control and path points (relative to the region;
  // those outside the working image are skipped) and fills what they
  // enclose; false without a working image or when the fill's buffers
  // cannot be had (the region then holds the outline only).
  bool Convert(const BoundaryManager& outline);
  // The whole conversion into the caller's mask of the image's size: 255 on
  // and inside the outline, 0 elsewhere. False, the mask untouched, for null
  // pixels or a working image or fill that cannot be had.
  bool GetAlphaMap(unsigned char* pixels, int stride, const QvSize& image, const BoundaryManager& outline);

  QvRect m_rcRegion{0, 0, 0, 0};
  QvImage* m_pRegionImage = nullptr;
};

class SmartLasso : public ISmartLasso, public ISmartLassoEx {
 public:
  // Bytes one boundary search may take (28 a searched pixel).
  static constexpr int32_t kSearchBudget = 75000000;
  // The path history covers at most this many pixels each way.
  static constexpr int32_t kHistorySide = 400;

  SmartLasso();
  ~SmartLasso() override;
  SmartLasso(const SmartLasso&) = delete;
  SmartLasso& operator=(const SmartLasso&) = delete;

  // Through either base: a null out gives E_FAIL; otherwise *out is nulled,
  // then IID_SMART_LASSO gives the ISmartLasso view, IID_SMART_LASSO_EX the
  // ISmartLassoEx view, anything else E_FAIL. No reference is counted.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // ---- ISmartLasso ----
  // Format 0 BGR, 1 BGRA, 2 16-bit BGRA; the stride must hold width x 3, 4
  // or 8 bytes whatever `channels` says. bSelectAlpha traces the alpha of
  // formats 1 and 2. Re-initialising clears the outline.
  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override;
  // Red, green and blue planes with one stride of at least the width.
  HRESULT Initialize(const KT_SplitImage& image) override;
  // Frees the image-sized memory; the outline stays until the next clear.
  HRESULT Uninitialize() override;
  // Milliseconds of the time-stamp counter; no lock.
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) override;
  HRESULT StartSelection(const KT_Point& point) override;
  HRESULT ComputeBoundaryToCursor(const KT_Point& cursor, int nRadius, float fScale, const int64_t& nTimeStamp,
                                  const uint32_t& nSkipHint) override;
  HRESULT AddEndControlPoint(const KT_Point& point) override;
  HRESULT DeleteEndControlPoint(KT_Point& newEnd, const KT_Point& cursor) override;
  HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& lpEditPoint, const KT_Point& cursor,
                                 float fScale) override;
  HRESULT InsertControlPointToBoundary(const KT_Point& point) override;
  HRESULT DeleteControlPoint(const KT_Point& point) override;
  HRESULT StartMoveControl(const KT_Point& point) override;
  HRESULT SetMoveDestination(const KT_Point& point, const int64_t& nTimeStamp, const uint32_t& nSkipHint) override;
  HRESULT EndMoveControl() override;
  // Control points, their paths and the unfreeze path.
  HRESULT GetBoundaryLength(int& nLength) override;
  // `path` holds GetBoundaryLength records: segment by segment the control
  // point (flag 1) and its path (flag 0), then the unfreeze path (flag 0).
  HRESULT GetBoundary(KT_Lasso_Point* path) override;
  HRESULT CloseBoundary() override;
  HRESULT IsClosed(bool& bClosed) override;
  HRESULT ClearSelection() override;
  HRESULT EndSelection(KT_AlphaImage& mask) override;

  // ---- ISmartLassoEx ----
  HRESULT SetDebugMode(bool bDebug) override;
  HRESULT GetDebugMode(bool& bDebug) override;
  HRESULT GetSearchMaskLengh(int& nLength) override;
  HRESULT GetSearchRange(RECT& range, KT_Point* points) override;
  HRESULT AddControlPoint(const KT_Point& point) override;
  HRESULT SetExactGraySimulation(bool bEnable) override;

  // ---- internal; the lock is held by the caller ----
  void Clear();
  void ClearMoveControl();
  // A new file under $HOME/Desktop/Kelto/SmartLasso named after the current
  // second; none when the folders or the file cannot be made or the name
  // does not fit 1024 characters.
  void OpenDebugFile();
  void CloseDebugFile();
  // Writes the record's line when the dump switch is on and a file is open.
  void Record(const LassoDumpRecord& record);

  // ---- pointer tracking (lock held) ----
  // Enters straight-line mode on a sudden speed-up; leaves it when the
  // cursor is back within 30 screen pixels of ctrl.
  void UpdateIsStraightLineMode(const QvPoint& cursor, const QvPoint& ctrl, float fScale);
  // Records the step from the last cursor in the 60-step window; true (the
  // step not recorded) for one of 50 pixels or more and over 9 times the
  // window's mean, once the window is full.
  bool DetectMouseSuddenSpeedup(const QvPoint& cursor);
  bool IsSkipCompute(const int64_t& nTimeStamp, const uint32_t& nSkipHint) const;
  bool IsSkipComputeMoveControl(const QvPoint& point, const int64_t& nTimeStamp, const uint32_t& nSkipHint);
  // add: freeze the first ratio of the unfreeze path (half of a long one,
  // or up to its corner).
  void IsAddControlPoint(bool& add, float& ratio, const QvPoint& point, float fScale, bool detectCorner) const;
  void DetectUnfreezePathCorner(bool& found, int& index, float fScale) const;
  void AppendUnfreezePath(float ratio);

  // ---- path routing (lock held) ----
  // One search over rect inside the mask, or, over the budget, greedy
  // pieces along the straight line from `from` without the mask; the
  // divided path ends one line step before `to`.
  void ComputeBoundaryAutoDivide(std::vector<QvPoint>& path, const QvPoint& from, const QvPoint& to,
                                 const QvRect& rect, const BitArray* mask, int maskWidth);
  bool IsDivideSearchRange(const QvRect& rect) const;
  // The two points' bounding rectangle grown by half its size each way,
  // clipped to the image.
  void GetComputeROI(const QvPoint& a, const QvPoint& b, QvRect& rect) const;
  // The nearest border point within 16 screen pixels (at most 64 image
  // pixels); none in images below 240 x 240.
  bool IsNearImageBorder(QvPoint& border, const QvPoint& point, const float& fScale) const;
  // ctrl to sp, along the border (through the one image corner the band
  // covers, if any) to sc, then to the cursor.
  void SnapToImageBoundary(std::vector<QvPoint>& path, const QvPoint& ctrl, const QvPoint& sp,
                           const QvPoint& cursor, const QvPoint& sc);

  // Members in their documented order.
  int32_t m_nSearchBudget = 0;
  bool m_bStraightLineMode = true;
  bool m_bDebugMode = false;
  bool m_bExactGraySimulation = false;
  QvSize m_szImage{0, 0};
  PathHistory m_pathHistory;
  std::vector<QvPoint> m_vecUnfreezePath;
  CursorPathMask m_cursorPathMask;
  BoundarySearch m_boundarySearch;
  BoundaryManager m_boundaryManager;
  int64_t m_llLastTimeStamp = INT64_MIN;
  // Never 0; 1 together with m_bMonotonicTime when the counter's rate is
  // unknown.
  int64_t m_llTicksPerMs = 1;
  PCritSec m_lock;
  QvPoint m_ptLastCursor{0, 0};
  float m_fStepSum = 0.0f;
  std::deque<float> m_dqStepLengths;
  bool m_bMoving = false;
  bool m_bMoved = false;
  int32_t m_nPrevIndex = 0;
  int32_t m_nMoveIndex = 0;
  QvPoint m_ptPrev{0, 0};
  QvPoint m_ptNext{0, 0};
  QvPoint m_ptMoveStart{0, 0};
  FILE* m_pDumpFile = nullptr;

  // Time stamps are monotonic-clock milliseconds instead of counter ticks.
  bool m_bMonotonicTime = false;
  // Whether the image-sized memory exists (a successful Initialize, no
  // Uninitialize since): what traces or fills needs it.
  bool m_bImageReady = false;
  // Guards m_pDumpFile alone: records are written before the busy lock is
  // tried, while Initialize and Uninitialize reopen and close the file.
  std::mutex m_dumpLock;

 private:
  // Runs body under the try-lock: E_FAIL when busy; what body throws ends
  // as E_OUTOFMEMORY (std::bad_alloc) or E_FAIL, after the lock is given
  // back.
  template <class Body>
  HRESULT Locked(Body&& body) {
    return Run([] {}, body);
  }
  // The same after before(), which runs ahead of the lock (the records).
  template <class Before, class Body>
  HRESULT Run(Before&& before, Body&& body);
  // With the dump switch on: a record of the call's arguments, written.
  template <class R, class... Args>
  void Log(const Args&... args) {
    if (engutil::g_my_config.m_nDumpInfo != 0) Record(R(args...));
  }
  // Steps shared by both Initialize forms once the boundary search has its
  // image.
  void FinishInitialize();
  // The image-sized memory of Uninitialize and destruction.
  void ReleaseImageMemory();
  // A refusal after m_szImage took the new size: the maps of an earlier
  // image go too, so that nothing reads them at the new size. E_FAIL.
  HRESULT RefuseAfterResize();
};

template <class Before, class Body>
HRESULT SmartLasso::Run(Before&& before, Body&& body) {
  return GuardedCall([&]() -> HRESULT {
    before();
    return BusyCall(m_lock, body);
  });
}

}  // namespace kelto
