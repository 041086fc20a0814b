/*
 * Adapts the utility library's region clone to the engine's records. The two whole-picture calls
 * and the parameter setter convert the interface's records with ToUtility, or build channel
 * descriptions from them, and pass them to the base class. The step methods ending in Planar take
 * bare plane pointers instead; m_fnSource and m_fnTarget join these with the stride and format
 * held in the object, so those members must describe the pointers before a step runs. The blending
 * itself is done by the methods called here, and their results come back unchanged.
 */
#include "photo/clone/MeanValueClonePhoto.h"

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The suggested thread number is asked for while the base is being built, before the body runs.
// Wrapping it in WorkerCount keeps it from being mistaken for the owner value, which the base
// constructor is not given and which is therefore stored afterwards.
MeanValueClone::MeanValueClone(uint64_t ownerValue) : Base(WorkerCount{engutil::g_cpu_count.GetSuggestedThreadNumber()}) {
  m_ulOwnerValue = ownerValue;
}

// The Base:: qualifier picks the inherited setter, as this class declares the same name for the
// interface's record.
void MeanValueClone::SetCloneInternalParameter(::CloneInternalParameter parameter) {
  Base::SetCloneInternalParameter(ToUtility(parameter));
}

// The target record is taken by value, yet its pBuffer still points at the caller's pixels, so a
// result written through it shows in the caller's picture.
bool MeanValueClone::ProcessMeanValueCloneBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask,
                                               ::CloneBlendingMode mode) {
  return Base::ProcessMeanValueCloneBGRA(ToUtility(source), ToUtility(target), ToUtility(mask), int32_t(mode));
}

// Only the target's rectangles are passed on. The source contributes its plane pointers, stride
// and format, so its rcPatch and rcImage have no effect here, and its planes must be laid out to
// suit the target's patch.
bool MeanValueClone::ProcessMeanValueClonePlanar(::CloneImagePlanarRGB source, ::CloneImagePlanarRGB target,
                                                 ::CloneMask mask, ::CloneBlendingMode mode) {
  // A plain cast, valid because CloneRecords.h asserts that both enums number the formats alike.
  const auto format = [](ClonePixelFormat f) { return engutil::ClonePixelFormat(f); };
  return ProcessMeanValueClone(target.rcPatch, target.rcImage,
                               engutil::CloneChannels::Planar(source.pBufferR, source.pBufferG, source.pBufferB,
                                                              source.nStride, format(source.ePixelFormat)),
                               engutil::CloneChannels::Planar(target.pBufferR, target.pBufferG, target.pBufferB,
                                                              target.nStride, format(target.ePixelFormat)),
                               ToUtility(mask), int32_t(mode));
}

// Source and target each have their own stride and format members, so the two pictures may differ
// in both; using the wrong pair would step through the rows at the other picture's stride.
engutil::CloneChannels MeanValueClone::m_fnSource(const uint8_t* r, const uint8_t* g, const uint8_t* b) const {
  return engutil::CloneChannels::Planar(r, g, b, m_nSourceStride, m_eSourceFormat);
}

// Writable target pointers become const on the way in, so this signature does not show whether a
// step reads the target or writes it; the step's own parameters do.
engutil::CloneChannels MeanValueClone::m_fnTarget(const uint8_t* r, const uint8_t* g, const uint8_t* b) const {
  return engutil::CloneChannels::Planar(r, g, b, m_nTargetStride, m_eTargetFormat);
}

void MeanValueClone::SingleRegionClonePlanar(const Region& region, const uint8_t* sourceR, const uint8_t* sourceG,
                                             const uint8_t* sourceB, uint8_t* targetR, uint8_t* targetG,
                                             uint8_t* targetB, Rect rect, int32_t dx, int32_t dy) {
  SingleRegionClone(region, m_fnSource(sourceR, sourceG, sourceB), m_fnTarget(targetR, targetG, targetB), rect, dx,
                    dy);
}

// Both pictures come in as const planes; the output parameter is contours.
void MeanValueClone::GetContourDifferencePlanar(const Region& region, Contour* contours, const uint8_t* sourceR,
                                                const uint8_t* sourceG, const uint8_t* sourceB,
                                                const uint8_t* targetR, const uint8_t* targetG,
                                                const uint8_t* targetB, int32_t dx, int32_t dy) {
  GetContourDifference(region, contours, m_fnSource(sourceR, sourceG, sourceB), m_fnTarget(targetR, targetG, targetB),
                       dx, dy);
}

// No source planes are needed, so only the target's stride and format have to be set for this
// step.
void MeanValueClone::GetContourLuminancePlanar(const Region& region, Contour* contours, const uint8_t* targetR,
                                               const uint8_t* targetG, const uint8_t* targetB) {
  GetContourLuminance(region, contours, m_fnTarget(targetR, targetG, targetB));
}

void MeanValueClone::ProcessSummandPlanar(const Region& region, Contour* contours, Rect rect, const uint8_t* sourceR,
                                          const uint8_t* sourceG, const uint8_t* sourceB, uint8_t* targetR,
                                          uint8_t* targetG, uint8_t* targetB, int32_t dx, int32_t dy) {
  ProcessSummand(region, contours, rect, m_fnSource(sourceR, sourceG, sourceB), m_fnTarget(targetR, targetG, targetB),
                 dx, dy);
}

// The 3 in planes[3] is not enforced, since the parameter is really a float**; the caller must
// supply three pointers. Here dx and dy come before rect, the other way round from
// ProcessSummandPlanar.
void MeanValueClone::AddSummandPlanar(const Region& region, const uint8_t* sourceR, const uint8_t* sourceG,
                                      const uint8_t* sourceB, uint8_t* targetR, uint8_t* targetG, uint8_t* targetB,
                                      int32_t dx, int32_t dy, Rect rect, float* planes[3], int32_t width,
                                      int32_t height, int32_t alignedWidth) {
  AddSummand(region, m_fnSource(sourceR, sourceG, sourceB), m_fnTarget(targetR, targetG, targetB), dx, dy, rect,
             planes, width, height, alignedWidth);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
