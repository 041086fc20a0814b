// Operation records of the smart lasso's dump file: one class per logged
// operation, holding its name and a copy of its arguments. Dump writes the
// call's line (one formatted write, so lines of several threads never
// interleave); Do makes the same call again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "selection/include/KeltoInterfaces.h"

namespace kelto {

// Lets a caller write or replay an operation without knowing which one it is. The derived records
// hold their arguments by value, so a record stays usable after the references passed to the
// logged call are gone.
class LassoDumpRecord {
 public:
  // The name becomes the first blank-separated field of the line, so it must contain no space or
  // the arguments after it would shift.
  explicit LassoDumpRecord(const char* name) : m_strName(name) {}
  // Virtual so that a derived record can be destroyed through a pointer to this base.
  virtual ~LassoDumpRecord() = default;
  // Nothing for a null file.
  virtual void Dump(FILE* file) const = 0;
  // False when the interface the call needs is null, or the call's result
  // is negative.
  virtual bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) = 0;

  std::string m_strName;

 protected:
  // "<name> <x> <y>\n" and "<name>\n".
  void DumpPoint(FILE* file, const KT_Point& p) const;
  void DumpName(FILE* file) const;
};

class StartSelectionRecord : public LassoDumpRecord {
 public:
  // The default argument allows a record to be created first and its public field filled in later.
  // The constructor is explicit so that a plain point never turns into a record unnoticed.
  explicit StartSelectionRecord(const KT_Point& p = {}) : LassoDumpRecord("StartSelection"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

class ComputeBoundaryToCursorRecord : public LassoDumpRecord {
 public:
  // Log forwards the call's arguments here by position, so the parameters must keep the order of
  // the interface method. The numeric ones convert into each other implicitly, so a swapped pair
  // would still compile and merely write wrong values.
  ComputeBoundaryToCursorRecord(const KT_Point& p = {}, int nRadius = 0, float fScale = 0.0f,
                                int64_t nTimeStamp = 0, uint32_t nSkipHint = 0)
      : LassoDumpRecord("ComputeBoundaryToCursor"),
        m_pt(p),
        m_nRadius(nRadius),
        m_fScale(fScale),
        m_nTimeStamp(nTimeStamp),
        m_nSkipHint(nSkipHint) {}
  void Dump(FILE* file) const override;
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
  int32_t m_nRadius;
  float m_fScale;
  // Kept at the full 64 bits of the interface's parameter, because a replay hands it back as the
  // time of the call.
  int64_t m_nTimeStamp;
  uint32_t m_nSkipHint;
};

// A point at (12, 34) is written as "AddEndControlPoint 12 34".
class AddEndControlPointRecord : public LassoDumpRecord {
 public:
  explicit AddEndControlPointRecord(const KT_Point& p = {}) : LassoDumpRecord("AddEndControlPoint"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

// Holds the cursor; the new end the call hands out is not kept.
class DeleteEndControlPointRecord : public LassoDumpRecord {
 public:
  explicit DeleteEndControlPointRecord(const KT_Point& cursor = {})
      : LassoDumpRecord("DeleteEndControlPoint"), m_pt(cursor) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

// Replay succeeds only on a closed outline with the point exactly on one of its paths, so the
// operations that built the outline have to be replayed first, in order.
class InsertControlPointToBoundaryRecord : public LassoDumpRecord {
 public:
  explicit InsertControlPointToBoundaryRecord(const KT_Point& p = {})
      : LassoDumpRecord("InsertControlPointToBoundary"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

// Replay depends on earlier records too: the call refuses an open outline, a point that is no
// control point, and an outline of three control points or fewer.
class DeleteControlPointRecord : public LassoDumpRecord {
 public:
  explicit DeleteControlPointRecord(const KT_Point& p = {}) : LassoDumpRecord("DeleteControlPoint"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

// Has to be replayed ahead of the SetMoveDestination records of the same drag, which fail while no
// drag is under way.
class StartMoveControlRecord : public LassoDumpRecord {
 public:
  explicit StartMoveControlRecord(const KT_Point& p = {}) : LassoDumpRecord("StartMoveControl"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

class SetMoveDestinationRecord : public LassoDumpRecord {
 public:
  // The time stamp and the hint are recorded along with the point because the call uses them to
  // decide whether to skip the step; other values could make a replay trace different steps.
  SetMoveDestinationRecord(const KT_Point& p = {}, int64_t nTimeStamp = 0, uint32_t nSkipHint = 0)
      : LassoDumpRecord("SetMoveDestination"), m_pt(p), m_nTimeStamp(nTimeStamp), m_nSkipHint(nSkipHint) {}
  void Dump(FILE* file) const override;
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
  int64_t m_nTimeStamp;
  uint32_t m_nSkipHint;
};

class EndMoveControlRecord : public LassoDumpRecord {
 public:
  // With no arguments to keep, the record is its name alone and its line carries no further
  // fields.
  EndMoveControlRecord() : LassoDumpRecord("EndMoveControl") {}
  void Dump(FILE* file) const override { DumpName(file); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
};

class CloseBoundaryRecord : public LassoDumpRecord {
 public:
  CloseBoundaryRecord() : LassoDumpRecord("CloseBoundary") {}
  void Dump(FILE* file) const override { DumpName(file); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
};

class ClearSelectionRecord : public LassoDumpRecord {
 public:
  ClearSelectionRecord() : LassoDumpRecord("ClearSelection") {}
  void Dump(FILE* file) const override { DumpName(file); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
};

// Calls through the extension interface.
class AddControlPointRecord : public LassoDumpRecord {
 public:
  // Shares the point format of the other records, so only the name tells its line from an
  // AddEndControlPoint line.
  explicit AddControlPointRecord(const KT_Point& p = {}) : LassoDumpRecord("AddControlPoint"), m_pt(p) {}
  void Dump(FILE* file) const override { DumpPoint(file, m_pt); }
  bool Do(ISmartLasso* lasso, ISmartLassoEx* lassoEx) override;
  KT_Point m_pt;
};

}  // namespace kelto
