// Control-point editing: fixing and taking back the end while the outline is
// open; finding, inserting, deleting and dragging control points once it is
// closed; and the extension interface's operations.
#include <algorithm>
#include <cmath>

#include "selection/lasso/SmartLasso.h"
#include "selection/lasso/SmartLassoDump.h"

namespace kelto {

// The point only goes into the record. What gets fixed is the whole unfreeze path (ratio 1.0) as
// the last trace left it.
HRESULT SmartLasso::AddEndControlPoint(const KT_Point& point) {
  // Logged ahead of the lock, so a call that is then refused as busy still appears in the dump.
  return Run([&] { Log<AddEndControlPointRecord>(point); },
             [&]() -> HRESULT {
               if (m_boundaryManager.IsClosed()) return E_FAIL;
               AppendUnfreezePath(1.0f);
               return S_OK;
             });
}

HRESULT SmartLasso::DeleteEndControlPoint(KT_Point& newEnd, const KT_Point& cursor) {
  return Run([&] { Log<DeleteEndControlPointRecord>(cursor); },
             [&]() -> HRESULT {
               // The emptiness test also keeps the index below, count - 1, from becoming -1.
               if (m_boundaryManager.IsClosed() || m_boundaryManager.IsEmpty()) return E_FAIL;
               m_boundaryManager.DeleteControlPoint(m_boundaryManager.GetControlPointCount() - 1, {});
               // Removing the only control point leaves nothing to continue from, so the whole
               // selection is reset and the cursor is reported as the new end.
               if (m_boundaryManager.IsEmpty()) {
                 Clear();
                 newEnd = cursor;
                 return S_OK;
               }
               QvPoint last{0, 0};
               m_boundaryManager.GetEndControlPoint(last);
               m_vecUnfreezePath.clear();
               // Stands in for a traced path until the next trace. Both ends are included, so from
               // (2,5) to (5,5) it holds four points and starts on the control point itself.
               AppendStraightLine(m_vecUnfreezePath, last, QvPoint{cursor.x, cursor.y});
               newEnd = KT_Point{last.x, last.y};
               // The cursor may be far from the new end, so tracking resumes with straight lines
               // until it comes back close to that control point.
               m_bStraightLineMode = true;
               return S_OK;
             });
}

// The window reaches 8 screen pixels each way, converted to image pixels and held within 4 to 32:
// scale 1 gives 8, scale 4 gives 2 raised to 4, scale 0.1 gives 80 cut to 64 and then to 32. The
// first cut comes before rounding, so a tiny scale cannot produce a value too large for an int.
HRESULT SmartLasso::GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& lpEditPoint, const KT_Point& cursor,
                                           float fScale) {
  return Locked([&]() -> HRESULT {
    if (!m_boundaryManager.IsClosed()) return E_FAIL;
    // A zoom of 0 or below, or not a number, takes the smallest window.
    const int r = fScale > 0.0f ? std::clamp(RoundHalfAway(std::min(8.0f / fScale, 64.0f)), 4, 32) : 4;
    // Computed in 64 bits so that a cursor near the int limits cannot overflow. A cursor well
    // outside the image gives an empty window: at width 100, x = 120 and r = 8, x0 is 112 and x1
    // is 99, and the loops do not run.
    const int64_t x0 = std::max<int64_t>(0, int64_t(cursor.x) - r);
    const int64_t x1 = std::min<int64_t>(int64_t(m_szImage.width) - 1, int64_t(cursor.x) + r);
    const int64_t y0 = std::max<int64_t>(0, int64_t(cursor.y) - r);
    const int64_t y1 = std::min<int64_t>(int64_t(m_szImage.height) - 1, int64_t(cursor.y) + r);
    // Row by row from the top, each from the left; a later pixel wins only
    // when strictly nearer (city-block distance).
    auto nearest = [&](auto&& onOutline, QvPoint& best) {
      int64_t bestDistance = INT64_MAX;
      for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
          const QvPoint p{int32_t(x), int32_t(y)};
          if (!onOutline(p)) continue;
          const int64_t d = std::llabs(x - cursor.x) + std::llabs(y - cursor.y);
          if (d < bestDistance) {
            bestDistance = d;
            best = p;
          }
        }
      // An untouched distance means that no pixel matched, and best was not written either.
      return bestDistance != INT64_MAX;
    };
    QvPoint found{0, 0};
    int index = 0, position = 0;
    // Control points are tried over the whole window first, so one 7 pixels away beats a path
    // pixel right under the cursor.
    if (nearest([&](const QvPoint& p) { return m_boundaryManager.IsControlPoint(index, p); }, found)) {
      bFound = true;
      lpEditPoint = KT_Lasso_Point{found.x, found.y, true};
      return S_OK;
    }
    if (nearest([&](const QvPoint& p) { return m_boundaryManager.IsPathPoint(index, position, p); }, found)) {
      bFound = true;
      lpEditPoint = KT_Lasso_Point{found.x, found.y, false};
      return S_OK;
    }
    // Finding nothing is still a success; lpEditPoint keeps what the caller had in it.
    bFound = false;
    return S_OK;
  });
}

HRESULT SmartLasso::InsertControlPointToBoundary(const KT_Point& point) {
  return Run([&] { Log<InsertControlPointToBoundaryRecord>(point); },
             [&]() -> HRESULT {
               if (!m_boundaryManager.IsClosed()) return E_FAIL;
               const QvPoint p{point.x, point.y};
               int segment = 0, position = 0;
               if (!m_boundaryManager.IsPathPoint(segment, position, p)) return E_FAIL;
               std::vector<QvPoint> path;
               m_boundaryManager.GetPath(path, segment);
               BoundarySegment inserted;
               inserted.m_ptControl = p;
               // The point itself goes into neither half, as it becomes the control point. With
               // path a b c d e and position 2, c is the control point, d e its path, and a b
               // stays with the old segment. The tail must be copied before the resize below cuts
               // it off.
               inserted.m_vecPath.assign(path.begin() + position + 1, path.end());
               inserted.ComputeRange();
               path.resize(size_t(position));
               return m_boundaryManager.InsertControlPoint(segment, inserted, path) ? S_OK : E_FAIL;
             });
}

HRESULT SmartLasso::DeleteControlPoint(const KT_Point& point) {
  return Run([&] { Log<DeleteControlPointRecord>(point); },
             [&]() -> HRESULT {
               if (!m_boundaryManager.IsClosed()) return E_FAIL;
               const QvPoint p{point.x, point.y};
               int d = 0;
               if (!m_boundaryManager.IsControlPoint(d, p)) return E_FAIL;
               const int count = m_boundaryManager.GetControlPointCount();
               // A closed outline keeps at least three control points: with four one may go, with
               // three the call is refused.
               if (count <= 3) return E_FAIL;
               std::vector<QvPoint> joined, after;
               // The outline is a ring, so the segment before index 0 is the last one: with five
               // control points, deleting 0 joins paths 4 and 0.
               m_boundaryManager.GetPath(joined, d == 0 ? count - 1 : d - 1);
               m_boundaryManager.GetPath(after, d);
               // The deleted control point stays as an ordinary path pixel between the two paths,
               // so the outline keeps its shape and no new trace is needed.
               joined.push_back(p);
               joined.insert(joined.end(), after.begin(), after.end());
               return m_boundaryManager.DeleteControlPoint(d, joined) ? S_OK : E_FAIL;
             });
}

HRESULT SmartLasso::StartMoveControl(const KT_Point& point) {
  return Run([&] { Log<StartMoveControlRecord>(point); },
             [&]() -> HRESULT {
               if (!m_boundaryManager.IsClosed()) return E_FAIL;
               // Any earlier drag is dropped before the checks below, so a start on a point that
               // is no control point leaves no drag active.
               ClearMoveControl();
               const QvPoint p{point.x, point.y};
               int i = 0;
               if (!m_boundaryManager.IsControlPoint(i, p)) return E_FAIL;
               int previous = 0, next = 0;
               m_nMoveIndex = i;
               if (!m_boundaryManager.GetAdjacentSegmentIndex(previous, next, i)) previous = next = 0;
               // The previous segment's index is kept because its path ends at the dragged point
               // and must be replaced; the path leading out belongs to the dragged point's own
               // segment.
               m_nPrevIndex = previous;
               m_boundaryManager.GetControlPoint(m_ptPrev, previous);
               m_boundaryManager.GetControlPoint(m_ptNext, next);
               m_ptMoveStart = p;
               m_bMoving = true;
               return S_OK;
             });
}

HRESULT SmartLasso::SetMoveDestination(const KT_Point& point, const int64_t& nTimeStamp,
                                       const uint32_t& nSkipHint) {
  return Run([&] { Log<SetMoveDestinationRecord>(point, nTimeStamp, nSkipHint); },
             [&]() -> HRESULT {
               // An outline outlives a failed Initialize, which releases the
               // search maps: no trace runs on maps that are gone.
               if (!m_bImageReady || !m_boundaryManager.IsClosed() || !m_bMoving) return E_FAIL;
               const QvPoint p{point.x, point.y};
               // A skipped step answers S_OK with the outline unchanged, so the caller cannot tell
               // it from a traced one.
               if (IsSkipComputeMoveControl(p, nTimeStamp, nSkipHint)) return S_OK;
               std::vector<QvPoint> incoming, outgoing;
               QvRect rect{0, 0, 0, 0};
               // Both traces run against the neighbours saved when the drag started, each over its
               // own rectangle and without a cursor mask.
               GetComputeROI(m_ptPrev, p, rect);
               ComputeBoundaryAutoDivide(incoming, m_ptPrev, p, rect, nullptr, 0);
               GetComputeROI(p, m_ptNext, rect);
               ComputeBoundaryAutoDivide(outgoing, p, m_ptNext, rect, nullptr, 0);
               // The outline is written only after both traces are complete, so an exception
               // thrown while tracing leaves the old paths in place.
               m_boundaryManager.UpdatePath(m_nPrevIndex, incoming);
               BoundarySegment moved;
               moved.m_ptControl = p;
               moved.m_vecPath = std::move(outgoing);
               m_boundaryManager.UpdateSegment(m_nMoveIndex, moved);
               return S_OK;
             });
}

HRESULT SmartLasso::EndMoveControl() {
  // Under the lock as every other operation, so that the reset cannot
  // overlap a drag step tracing on another thread.
  return Run([&] { Log<EndMoveControlRecord>(); },
             [&]() -> HRESULT {
               // The outline stays as the last step left it; nothing is rolled back, and ending
               // without an active drag also succeeds.
               ClearMoveControl();
               return S_OK;
             });
}

HRESULT SmartLasso::AddControlPoint(const KT_Point& point) {
  return Run([&] { Log<AddControlPointRecord>(point); },
             [&]() -> HRESULT {
               // (As for a drag step: no trace on released search maps.)
               if (!m_bImageReady || m_boundaryManager.IsClosed() || m_boundaryManager.IsEmpty()) return E_FAIL;
               const QvPoint p{point.x, point.y};
               QvPoint last{0, 0};
               m_boundaryManager.GetEndControlPoint(last);
               QvRect rect{0, 0, 0, 0};
               GetComputeROI(last, p, rect);
               std::vector<QvPoint> path;
               m_boundarySearch.ComputeBoundary(path, last, p, rect, m_pathHistory, nullptr, 0);
               m_boundaryManager.AttatchControlPoint(p, path);
               // Read before the Reset below, which restarts the mask at the new point; the
               // history mapping needs the band that led up to it.
               const QvRect band = m_cursorPathMask.GetMaskRect();
               m_pathHistory.SetMappingRect(p, m_szImage, &band);
               // Emptied before the Reset that takes it, because the old path started at the
               // previous end.
               m_vecUnfreezePath.clear();
               m_cursorPathMask.Reset(p, m_vecUnfreezePath);
               return S_OK;
             });
}

// Refuses true and false alike, so m_bDebugMode keeps its value.
HRESULT SmartLasso::SetDebugMode(bool) {
  return Locked([] { return E_FAIL; });
}

HRESULT SmartLasso::GetDebugMode(bool& bDebug) {
  return Locked([&]() -> HRESULT {
    bDebug = m_bDebugMode;
    return S_OK;
  });
}

// Both answer only in debug mode, which nothing switches on.
HRESULT SmartLasso::GetSearchMaskLengh(int&) {
  return Locked([] { return E_FAIL; });
}

HRESULT SmartLasso::GetSearchRange(RECT&, KT_Point*) {
  return Locked([] { return E_FAIL; });
}

// Taking the lock keeps the flag from changing under an operation running on another thread; when
// busy, the call fails and the old setting remains.
HRESULT SmartLasso::SetExactGraySimulation(bool bEnable) {
  return Locked([&]() -> HRESULT {
    m_bExactGraySimulation = bEnable;
    return S_OK;
  });
}

}  // namespace kelto
