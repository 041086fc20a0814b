// Mesh warp: a grid of control points whose columns and rows are drawn as
// Catmull-Rom curves through the points' destinations; a pixel between two
// neighbouring column curves and two neighbouring row curves is fetched from
// the matching place between the undeformed columns and rows.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "retouch/effect/geometry/WarpData.h"

// The control points of one mesh, in master-image pixels. Copies share the
// point array, which the table never frees: its owner (a CMeshData, an entry
// of the mesh store) does. A sharing copy must not outlive the owner's next
// change.
class CMeshTable {
 public:
  int eMeshType = MESH_REGULAR;
  int nRows = 0;
  int nColumns = 0;
  // nRows x nColumns points row by row; malloc'ed.
  tagMeshPoint* pMeshCtlPoints = nullptr;
  // Source position (nSrcX, nSrcY) to the point's index in pMeshCtlPoints.
  std::map<std::pair<int, int>, int> mapPointIndex;
  // Set once a destination moved since the table was last laid out.
  bool bPointMoved = false;
};

// Rebuilds the table's source-position index from its points (index =
// position in the array).
void RebuildMeshPointIndex(CMeshTable& meshTable);

// The cached valid region of one interior control point: where its
// destination may go, kept nRadius away from its four direct neighbours.
class CMeshPointRegion {
 public:
  int nWarpMeshID = -1;
  // Grid shape and the point's place the region was computed for.
  int nRows = 0;
  int nColumns = 0;
  int nRowIndex = 0;
  int nColumnIndex = 0;
  // All four sides inclusive.
  tagVxRECT rcValid = {};
  // (right - left + 1) x (bottom - top + 1) bytes row by row, 0xFF where a
  // destination is valid; malloc'ed and freed by the region's owner.
  unsigned char* pValidMask = nullptr;
};

// Samples a curve through control points into a table, one value per
// integer position.
class CCatmullrom {
 public:
  virtual ~CCatmullrom() = default;

  // The four control points of the segment that starts at point index of
  // count: index - 1, index, index + 1, index + 2, repeating the end points
  // past either end. E_FAIL, writing nothing, for an index outside
  // 0 .. count - 2.
  HRESULT m_fnGenerate4Points(int index, int count, const double* pdCtrlPointX, const double* pdCtrlPointY,
                              double* pdCtrlX, double* pdCtrlY) const;
  // Entries before the first control position stay 0, entries past the last
  // take the last value; all are clamped to [min, max]. The positions must
  // rise; fewer than two points make no curve (E_INVALIDARG).
  HRESULT UpdateMappingTable(double* pdMappingTable, int count, const double* pdCtrlPointX,
                             const double* pdCtrlPointY, int length, int min, int max) const;
};

class CMeshWarp : public CWarpingEffect {
 public:
  // Samples on the effect's sampler; the sampler's answer is not passed on.
  HRESULT GetCatmullromCurve(double* pdMappingTable, int count, const double* pdCtrlPointX,
                             const double* pdCtrlPointY, int length, int min, int max) const;
  HRESULT m_fnGetCatmullromCurve(double* pdMappingTable, int count, const double* pdCtrlPointX,
                                 const double* pdCtrlPointY, int length, int min, int max) const;

  // pWarpData must be a CMeshData. The mesh is composed on the full field
  // alone (neither the picture nor the area field is read): the frame calls
  // a mesh only when the full field holds every earlier entry. An unmoved
  // mesh writes nothing.
  HRESULT GenerateWarpVector(const tagPixelBuffer& pixelBuffer, const CBaseWarpData* pWarpData,
                             const tagWarpVectorData& warpVectorDataIn, const tagWarpVectorData& warpAreaVectorData,
                             tagWarpVectorData& warpVectorDataOut, float fRatio) override;
  // The field of a table already in field coordinates, composed on the
  // reference field; the output has the reference's size.
  HRESULT m_fnGenerateWarpVector(const CMeshTable& meshTable, const tagWarpVectorData& warpReferenceVector,
                                 tagWarpVectorData& warpOutputVector) const;

  // Editing, in master-image pixels over width x height.

  // Lays the table's own array out as a regular grid of its rows and
  // columns, first and last lines on the border; bPointMoved becomes false.
  HRESULT CreateMeshTable(int width, int height, CMeshTable& meshTable) const;
  // Moves the point with meshPoint's source position to its destination,
  // lowered into the picture.
  HRESULT MoveMeshPoint(int width, int height, const tagMeshPoint& meshPoint, CMeshTable& meshTable) const;
  // Adds a column and/or a row through the clicked destination, placed on
  // the current deformation; E_INVALIDARG, nothing changed, when neither
  // fits nRadius away from its neighbours.
  HRESULT AddMeshPoint(int width, int height, const tagMeshPoint& meshPoint, int nRadius,
                       CMeshTable& meshTable) const;
  // Removes the interior column with meshPoint's source x and the interior
  // row with its source y; border lines stay.
  HRESULT DeleteMeshPoint(const tagMeshPoint& meshPoint, int nRadius, CMeshTable& meshTable) const;
  // Whether a column or a row could be added through the clicked
  // destination.
  HRESULT QueryEnableAddMeshPoint(int width, int height, int nRadius, const CMeshTable& meshTable,
                                  const tagMeshPoint& meshPoint, bool& bIsEnable) const;
  // Brings a dragged point's proposed destination to a valid one: inside the
  // region between its neighbours for an interior point, along its edge for
  // a border point. A proposal with no valid place found stays.
  HRESULT QueryValidMeshPoint(const CMeshTable& meshTable, tagMeshPoint& meshPoint,
                              CMeshPointRegion& meshPointRegion, int nWarpMeshID, int nRadius) const;
  // Recomputes the region unless it already describes this point of this
  // mesh and grid shape; border and unknown points leave it as it is.
  HRESULT m_fnUpdateValidMeshPoint(const CMeshTable& meshTable, CMeshPointRegion& meshPointRegion,
                                   int nWarpMeshID, int nRadius, int nSrcX, int nSrcY) const;

 private:
  // Column curves (x of column c at row y, at colX[c * height + y]) and row
  // curves (y of row r at column x, at rowY[r * width + x]) through the
  // destinations.
  void m_fnSampleMeshCurves(const CMeshTable& meshTable, int width, int height, std::vector<double>& colX,
                            std::vector<double>& rowY) const;

  CCatmullrom m_Catmullrom;
};

// One mesh of the warping container; it owns its table's points.
class CMeshData : public CBaseWarpData {
 public:
  static constexpr int kEffectID = 61;

  CMeshData() { effectID = kEffectID; }
  ~CMeshData() override;
  CMeshData(const CMeshData&) = delete;
  CMeshData& operator=(const CMeshData&) = delete;

  // Ids, counts and every point; the mesh type and the moved flag are not
  // compared.
  bool IsEqual(const CBaseWarpData* pWarpData) const override;
  // Null when the points cannot be copied.
  CBaseWarpData* DeepCopy() const override;

  CMeshTable meshTable;
};

// The setting naming one mesh id to apply.
class CMeshWarpSetting : public CBaseWarpSetting {
 public:
  static constexpr int kSettingID = 61;

  CMeshWarpSetting();
  explicit CMeshWarpSetting(int nMeshID);
  // A null source logs and leaves function and effect ids 0.
  explicit CMeshWarpSetting(const CMeshWarpSetting* pMeshWarpSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  bool IsNoEffect() const override { return nWarpMaskID < 0; }
  // The record's mesh-warp sub-record belongs to the generate-warp setting:
  // E_INVALIDARG, nothing written.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override { return E_INVALIDARG; }
  HRESULT GetMaskKey(std::vector<std::pair<int, int>>& keys) const override { return S_OK; }
};
