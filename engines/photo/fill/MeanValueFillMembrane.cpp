// The mean-value fill's membrane on the workers: the clone's approximate
// weights and grid kernels (engutil CloneShared) with the engine's own
// contour options (Membrane).
#include "engutil/clone/CloneShared.h"
#include "photo/fill/MeanValueFill.h"

namespace photo {
inline namespace VX_PHOTO_NS {

float MeanValueFill::GetApproximateContourWeight(const ContourInfo& info, FillPoint point, float& sum0,
                                                 float& sum1, float& sum2) const {
  return engutil::GetApproximateContourWeight(info, point.x, point.y, sum0, sum1, sum2, Membrane().nPointStride);
}

void MeanValueFill::GetPixelSummand(FillPoint point, int32_t contourCount, ContourInfo* infos,
                                    float* const planes[3]) const {
  float value[3];
  engutil::GetPixelSummand(point.x, point.y, contourCount, infos, engutil::BLENDING_PREVIEW, value, Membrane());
  for (int c = 0; c < 3; ++c) planes[c][0] = value[c];
}

void MeanValueFill::UpSampleHorizontal(float* const planes[3], const uint8_t* labelRow, const uint8_t* levelRow,
                                       int32_t blockWidth, int32_t e, int32_t label, int32_t level) {
  engutil::UpSampleHorizontal(planes, labelRow, levelRow, blockWidth, e, label, level);
}

void MeanValueFill::UpSampleVertical(float* const planes[3], const uint8_t* labelRows, const uint8_t* levelRows,
                                     int32_t blockWidth, int32_t planeStride, int32_t e, int32_t label,
                                     int32_t level) const {
  engutil::UpSampleVertical(planes, labelRows, levelRows, blockWidth, planeStride, alignedWidth, e, label, level);
}

void MeanValueFill::SetWork(const FillRegion& region, RECT rect, float* planes[3], int32_t blockWidth,
                            int32_t blockHeight, int32_t planeStride) {
  for (int32_t i = 0; i < threadCount; ++i) {
    ThreadParameter& p = threadParameters[i];
    for (int c = 0; c < 3; ++c) p.planes[c] = planes[c];
    p.blockWidth = blockWidth;
    p.blockHeight = blockHeight;
    p.planeStride = planeStride;
    p.block = rect;
    p.region = &region;
  }
}

void MeanValueFill::RunWorkers(int32_t workerPhase, int32_t e, int32_t code) {
  phase = workerPhase;
  for (int32_t i = 0; i < threadCount; ++i) {
    threadParameters[i].levelStride = e;
    threadParameters[i].levelCode = code;
  }
  // A share the pool handed back unrun is done here, so that no row of the
  // block is left out.
  ForkJoinShares(workerShells.get(), threadCount, [this](int32_t i) { MeanValueFillMultiCore(&threadParameters[i]); });
}

void MeanValueFill::SubsampleSummand(const FillRegion& region, ContourInfo* infos, RECT rect, float* planes[3],
                                     int32_t blockWidth, int32_t blockHeight, int32_t planeStride) {
  engutil::SeedContourSamples(infos, region.contours.size(), rect, levelMap, alignedWidth, planes, planeStride, true);
  SetWork(region, rect, planes, blockWidth, blockHeight, planeStride);
  // The workers only read the contour records: they share one array.
  for (int32_t i = 0; i < threadCount; ++i) threadParameters[i].contourInfos = infos;
  // One run per stride: a pixel a finer pass marked is seen as marked by
  // the coarser one, and no row is read and written by two workers at once.
  for (int32_t e = 1, code = 255; e <= step; e *= 2, --code) RunWorkers(1, e, code);
  for (int32_t i = 0; i < threadCount; ++i) threadParameters[i].contourInfos = nullptr;
}

void MeanValueFill::UpsampleSummand(const FillRegion& region, RECT rect, float* planes[3], int32_t blockWidth,
                                    int32_t blockHeight, int32_t planeStride) {
  if (step < 2) return;
  SetWork(region, rect, planes, blockWidth, blockHeight, planeStride);
  RunWorkers(2, 0, 0);
  // The rows a finer level fills in between end on coarser grid rows, so
  // the coarse levels go first.
  int32_t code = 255;
  for (int32_t e = step; e > 1; e /= 2) --code;
  for (int32_t e = step; e > 1; e /= 2, ++code) RunWorkers(3, e, code);
}

engutil::MembraneBlock MeanValueFill::BlockOf(const ThreadParameter& p) const {
  return engutil::MembraneBlock{
      {p.planes[0], p.planes[1], p.planes[2]}, p.planeStride, labelMap, levelMap, alignedWidth, p.block, p.region->label};
}

void MeanValueFill::EvaluateRows(ThreadParameter& p) {
  engutil::EvaluateBlockRows(BlockOf(p), p.index, threadCount, p.levelStride, p.levelCode,
                             int32_t(p.region->contours.size()), p.contourInfos, engutil::BLENDING_PREVIEW,
                             Membrane());
}

void MeanValueFill::InterpolateRows(ThreadParameter& p) {
  engutil::InterpolateBlockRows(BlockOf(p), p.index, threadCount, step);
}

void MeanValueFill::InterpolateColumns(ThreadParameter& p) {
  engutil::InterpolateBlockColumns(BlockOf(p), p.index, threadCount, p.levelStride, p.levelCode);
}

void* MeanValueFill::MeanValueFillMultiCore(void* param) {
  ThreadParameter* p = static_cast<ThreadParameter*>(param);
  if (!p || !p->owner || !p->region) return nullptr;
  switch (p->owner->phase) {
    case 1: p->owner->EvaluateRows(*p); break;
    case 2: p->owner->InterpolateRows(*p); break;
    case 3: p->owner->InterpolateColumns(*p); break;
    default: break;
  }
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
