/*
 * Formats the records that need more than a bare point and replays each record against a live
 * lasso. Dump prints the name followed by the stored arguments, while Do hands those same
 * arguments to the matching interface method and reduces its HRESULT to a bool. Each Do tests only
 * the interface it calls through, so the other one may be null. Nothing here takes a lock, so the
 * caller must keep the file open while a Dump runs.
 */
#include "selection/lasso/SmartLassoDump.h"

#include <cinttypes>

namespace kelto {

namespace {

// Result codes are negative exactly when they report a failure.
bool Succeeded(HRESULT hr) { return static_cast<int32_t>(hr) >= 0; }

}  // namespace

void LassoDumpRecord::DumpPoint(FILE* file, const KT_Point& p) const {
  if (file) fprintf(file, "%s %d %d\n", m_strName.c_str(), p.x, p.y);
}

void LassoDumpRecord::DumpName(FILE* file) const {
  if (file) fprintf(file, "%s\n", m_strName.c_str());
}

void ComputeBoundaryToCursorRecord::Dump(FILE* file) const {
  // The float is widened to double and printed with 16 significant digits, more than the 9 a float
  // needs to be read back exactly: 0.5 prints as 5.000000000000000e-01. PRId64 matches int64_t
  // whatever type the platform maps it to.
  if (file)
    fprintf(file, "%s %d %d %d %.15e %" PRId64 " %u\n", m_strName.c_str(), m_pt.x, m_pt.y, m_nRadius,
            static_cast<double>(m_fScale), m_nTimeStamp, m_nSkipHint);
}

void SetMoveDestinationRecord::Dump(FILE* file) const {
  if (file)
    fprintf(file, "%s %d %d %" PRId64 " %u\n", m_strName.c_str(), m_pt.x, m_pt.y, m_nTimeStamp, m_nSkipHint);
}

bool StartSelectionRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->StartSelection(m_pt));
}

bool ComputeBoundaryToCursorRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->ComputeBoundaryToCursor(m_pt, m_nRadius, m_fScale, m_nTimeStamp, m_nSkipHint));
}

bool AddEndControlPointRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->AddEndControlPoint(m_pt));
}

// The call demands somewhere to put the new end; a replay discards it and reports success alone.
bool DeleteEndControlPointRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  KT_Point scratch{0, 0};
  return lasso && Succeeded(lasso->DeleteEndControlPoint(scratch, m_pt));
}

bool InsertControlPointToBoundaryRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->InsertControlPointToBoundary(m_pt));
}

bool DeleteControlPointRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->DeleteControlPoint(m_pt));
}

bool StartMoveControlRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->StartMoveControl(m_pt));
}

bool SetMoveDestinationRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->SetMoveDestination(m_pt, m_nTimeStamp, m_nSkipHint));
}

bool EndMoveControlRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->EndMoveControl());
}

bool CloseBoundaryRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->CloseBoundary());
}

bool ClearSelectionRecord::Do(ISmartLasso* lasso, ISmartLassoEx*) {
  return lasso && Succeeded(lasso->ClearSelection());
}

bool AddControlPointRecord::Do(ISmartLasso*, ISmartLassoEx* lassoEx) {
  return lassoEx && Succeeded(lassoEx->AddControlPoint(m_pt));
}

}  // namespace kelto
