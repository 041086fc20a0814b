// The seam between two aligned images: a minimum cut on the 8-neighbour
// pixel graph, terminal weights from an alpha map (255 source side, 0 the
// other side, 1 ... 254 a preference growing with the value; only where both
// validity masks are 255), arc weights from the colour difference of the
// two images. One object per seam: Initialize, GetBestCut, Uninitialize.
// With a dump folder both steps write their inputs and results as PNG files
// "dump<n>_<k>_<what>.png". An object is used by one thread at a time; the
// cut itself runs on the graph's workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "engutil/image/QvImage.h"
#include "engutil/segmentation/ImageGraph.h"

namespace yoska {

using engutil::QvImage;

class ImageSeamCut {
 public:
  // Empty: no buffers, sizes 0.
  ImageSeamCut();
  ~ImageSeamCut();
  ImageSeamCut(const ImageSeamCut&) = delete;
  ImageSeamCut& operator=(const ImageSeamCut&) = delete;

  // src and dst: 8-bit 3-channel images of one size and row stride; the
  // masks: 8-bit 1-channel of that size. Sizes the object from src (the
  // whole image), reads the colour planes from the first pixel of each
  // image, copies each mask's region of interest and computes the
  // difference map. Other images, or buffers that cannot be had, leave the
  // object empty.
  void Initialize(const QvImage* src, const QvImage* srcValid, const QvImage* dst, const QvImage* dstValid,
                  const char* dumpDir);
  // Cuts the graph and overwrites alpha (8-bit 1-channel, at least the
  // object's size) with 255 where a valid pixel ended on the source side,
  // else 0; the seam cost goes to `cost` when it is not null. An empty
  // object, an unfit alpha map or a graph that cannot be solved write
  // nothing (cost 0). The dump number rises by one either way.
  void GetBestCut(QvImage* alpha, float* cost, const char* dumpDir);
  // Frees every buffer; may be called again.
  void Uninitialize();

  // The steps, in their order.
  void ComputeDifferenceMap();
  void AssignNodeWeight(engutil::ImageGraph& graph, const QvImage* alpha);
  void AssignArcWeight(engutil::ImageGraph& graph);
  void GetBestCutMap(QvImage* alpha, engutil::ImageGraph& graph);
  // The residual capacity across the label changes between valid nodes,
  // raised by a factor from 1 to 3 with the difference along the labels'
  // boundary; `mean` per crossing arc (0 without any).
  void EvaluateSeamCutCost(const QvImage* labels, const engutil::ImageGraph& graph, float& total, float& mean);
  void DumpDifferenceMap(const QvImage* labels, const char* dumpDir);

  // The factor of the seam cost for the mean over the boundary of D / 0.08
  // (D ≤ 0.08 counting 0).
  static float BoundaryFactor(float mean);

  QvImage* m_pSrcValid = nullptr;
  QvImage* m_pDstValid = nullptr;
  float* m_pSrcPlane[3] = {nullptr, nullptr, nullptr};  // channels 2, 1, 0 / 255
  float* m_pDstPlane[3] = {nullptr, nullptr, nullptr};
  float* m_pDiff = nullptr;  // D: squared colour distance where both masks are set, else 0.1875
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nPlaneStride = 0;  // floats a row: the source mask's row stride in bytes
  int32_t m_nImageStride = 0;  // bytes a row of both colour images
  const float m_fOrthoWeight;
  const float m_fDiagWeight;
  const float m_fHardWeight;  // the largest sum of one node's eight arcs (D ≤ 3)
  const float m_fSoftWeight;  // m_fHardWeight / 127

  // The number in the names of the debug files, raised by every GetBestCut.
  static std::atomic<int> m_dump_label;

 private:
  bool Ready() const { return m_pDiff != nullptr; }
  float& Diff(int x, int y) const { return m_pDiff[int64_t(y) * m_nPlaneStride + x]; }
  bool BothSet(int x, int y) const;
  bool BothFull(int x, int y) const;
  // The labels' boundary (connectivity 8), a new image of the object's size,
  // or null.
  QvImage* Boundary(const QvImage* labels) const;
};

}  // namespace yoska
