// The clone records of the engine's interface and those of the utility
// library's region clone are one layout: a caller's record is handed on as
// the utility's field for field, and the asserts below keep it so.
#pragma once

#include <cstddef>

#include "engutil/clone/CloneShared.h"
#include "photo/include/IClone.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// Compile-time checks compare the sizes, member offsets and enum numbers of the two record
// families, and the ToUtility overloads then rebuild a caller's record as the utility's, member by
// member. The overload is picked by the record's type, so callers write the same call for images,
// masks and parameters. Pixel pointers cross unchanged: the result names the caller's buffers,
// owns nothing, and is of use only while those buffers live.
inline namespace VX_PHOTO_NS {

namespace clone_layout {

using UImage = engutil::CloneImage;
using UPlanar = engutil::CloneImagePlanarRGB;
using UMask = engutil::CloneMask;
using UParameter = engutil::CloneInternalParameter;

// The size test catches a record that grows on one side; the offsets catch two members of equal
// size trading places, which would leave the size as it was.
static_assert(sizeof(::CloneImage) == sizeof(UImage) && offsetof(::CloneImage, rcImage) == offsetof(UImage, rcImage) &&
                  offsetof(::CloneImage, nStride) == offsetof(UImage, nStride) &&
                  offsetof(::CloneImage, ePixelFormat) == offsetof(UImage, ePixelFormat) &&
                  offsetof(::CloneImage, pBuffer) == offsetof(UImage, pBuffer),
              "CloneImage has one layout on both sides");
static_assert(sizeof(::CloneImagePlanarRGB) == sizeof(UPlanar) &&
                  offsetof(::CloneImagePlanarRGB, nStride) == offsetof(UPlanar, nStride) &&
                  offsetof(::CloneImagePlanarRGB, ePixelFormat) == offsetof(UPlanar, ePixelFormat) &&
                  offsetof(::CloneImagePlanarRGB, pBufferR) == offsetof(UPlanar, pBufferR) &&
                  offsetof(::CloneImagePlanarRGB, pBufferG) == offsetof(UPlanar, pBufferG) &&
                  offsetof(::CloneImagePlanarRGB, pBufferB) == offsetof(UPlanar, pBufferB),
              "CloneImagePlanarRGB has one layout on both sides");
// The interface's reserved int32 is the utility record's padding.
static_assert(sizeof(::CloneMask) == sizeof(UMask) && offsetof(::CloneMask, nStride) == offsetof(UMask, nStride) &&
                  offsetof(::CloneMask, pBuffer) == offsetof(UMask, pBuffer),
              "CloneMask has one layout on both sides");
static_assert(sizeof(::CloneInternalParameter) == sizeof(UParameter) &&
                  offsetof(::CloneInternalParameter, nParameter) == offsetof(UParameter, nParameter) &&
                  offsetof(::CloneInternalParameter, bOption) == offsetof(UParameter, bOption),
              "CloneInternalParameter has one layout on both sides");
// ToUtility casts the format without a lookup, so a renumbering on one side would still compile
// and have 8U pixels handled as 16U, or the reverse.
static_assert(int32_t(PIXEL_FORMAT_8U) == int32_t(engutil::PIXEL_FORMAT_8U) &&
                  int32_t(PIXEL_FORMAT_16U) == int32_t(engutil::PIXEL_FORMAT_16U),
              "one numbering of the pixel formats");
// Modes reach the utility as a bare int32_t, where the compiler can no longer tell a wrong one.
static_assert(int32_t(BLENDING_PREVIEW) == engutil::BLENDING_PREVIEW &&
                  int32_t(BLENDING_PRODUCTION) == engutil::BLENDING_PRODUCTION &&
                  int32_t(BLENDING_EYE_BAG_PREVIEW) == engutil::BLENDING_EYE_BAG_PREVIEW &&
                  int32_t(BLENDING_EYE_BAG_PRODUCTION) == engutil::BLENDING_EYE_BAG_PRODUCTION,
              "one numbering of the blending modes");

}  // namespace clone_layout

// The braces fill the utility record by position, so this order must follow its declaration.
inline engutil::CloneImage ToUtility(const ::CloneImage& i) {
  return engutil::CloneImage{i.rcPatch, i.rcImage, i.nStride, engutil::ClonePixelFormat(i.ePixelFormat), i.pBuffer};
}
// One stride and one format serve all three planes. The pointers share a type, so swapping two of
// them would compile and exchange colours.
inline engutil::CloneImagePlanarRGB ToUtility(const ::CloneImagePlanarRGB& i) {
  return engutil::CloneImagePlanarRGB{i.rcPatch,  i.rcImage,  i.nStride, engutil::ClonePixelFormat(i.ePixelFormat),
                                      i.pBufferR, i.pBufferG, i.pBufferB};
}
// The reserved int32 is not carried over, since the utility record has no member for it.
inline engutil::CloneMask ToUtility(const ::CloneMask& m) { return engutil::CloneMask{m.rcMask, m.nStride, m.pBuffer}; }
inline engutil::CloneInternalParameter ToUtility(const ::CloneInternalParameter& p) {
  return engutil::CloneInternalParameter{p.bContourConfidence, p.nParameter, p.bOption};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
