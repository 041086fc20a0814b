// Object clone: a selected object is copied elsewhere, scaled about its
// centre, or removed and its place filled from elsewhere, by the clone
// interface of the version-5 photo engine. The effect also works out an
// object's two regions from its record and pastes a kept result into colour
// planes or into a tile.
//
// Two regions of an object, in picture coordinates: the object rectangle
// (its own place, grown by one pixel) and the moved rectangle (the object
// rectangle scaled about its centre and moved by the record's offset). A
// clone reads the object rectangle and writes the moved one; a removal reads
// the moved rectangle and writes the object rectangle.
//
// Colour planes are arrays of three one-value-a-pixel 16-bit planes, blue,
// green, red; masks are 8-bit, one byte a pixel.
//
// One instance keeps the engine interface it was lent and the last picture
// size: calls on one instance must not overlap. The paste and region
// operations keep nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "definitions/SharedConstants.h"
#include "imaging/effect/BaseEffect.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

class AmbrelLoader;
class IClone2;

// The engine's blending mode for a record's blend type; unknown types blend
// as a preview.
int CloneBlendingModeOf(int nBlendType);

class CVxObjectClone : public CBaseEffect {
 public:
  CVxObjectClone() : CBaseEffect(1, 1) {}
  ~CVxObjectClone() override { ReleaseClone(); }
  CVxObjectClone(const CVxObjectClone&) = delete;
  CVxObjectClone& operator=(const CVxObjectClone&) = delete;

  // The source planes and mask cover the object rectangle for a clone and
  // the moved rectangle for a removal, the destination ones the other. The
  // engine writes its result into the destination planes. Without an engine
  // the loader's failure is the answer and nothing is written.
  HRESULT ApplyObjectAdjustment(int nWidth, int nHeight, tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask,
                                tagPixelBuffer* pDstBufferBGR, const tagBufferData& dstMask,
                                const tagVxRECT& rectObject, const tagVxRECT& rectShift, int bRemoval,
                                int nBlendType, int nVersion);

  // The moved rectangle of `base`, kept in the picture. The move is in 64
  // bits: a script's source and destination may lie anywhere in int.
  tagVxRECT CalculateShiftRect(const tagVxRECT& base, int nWidth, int nHeight, int64_t dx, int64_t dy,
                               float fScale) const;
  // The part of `base` whose moved and scaled image lies in the picture; a
  // scale of 0 has none and is refused.
  HRESULT ReviseMask(int nWidth, int nHeight, const tagVxRECT& base, int64_t dx, int64_t dy, float fScale,
                     tagVxRECT& rectObject) const;

  // Copies the source rectangle of the source planes onto the destination
  // rectangle (same size, both inside their planes). Into sRGB the values
  // become their high bytes, into ProPhoto or 16-bit sRGB they are copied,
  // into any other space nothing is written.
  HRESULT PasteObjectBuffer(tagPixelBuffer* pObjectDstBufferBGR, const tagPixelBuffer* pObjectSrcBufferBGR,
                            const tagVxRECT& rectDst, const tagVxRECT& rectSrc) const;
  // The same into the blue, green and red values of a four-value picture;
  // its fourth value is never written.
  HRESULT PasteObjectBuffer(tagPixelBuffer& objectDstBuffer, const tagPixelBuffer* pObjectSrcBufferBGR,
                            const tagVxRECT& rectDst, const tagVxRECT& rectSrc) const;

  // Gives the engine interface back to the loader that lent it.
  void ReleaseClone();

  bool HasClone() const { return m_pObjectClone != nullptr; }
  int GetImageWidth() const { return m_nImageWidth; }
  int GetImageHeight() const { return m_nImageHeight; }

 private:
  HRESULT m_fnObtainClone(int nVersion);
  HRESULT m_fnClone(tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask, tagPixelBuffer* pDstBufferBGR,
                    const tagBufferData& dstMask, const tagVxRECT& rectObject, const tagVxRECT& rectShift, int eMode);
  HRESULT m_fnRemove(tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask, tagPixelBuffer* pDstBufferBGR,
                     const tagBufferData& dstMask, const tagVxRECT& rectObject, const tagVxRECT& rectShift,
                     int eMode);

  IClone2* m_pObjectClone = nullptr;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  std::shared_ptr<AmbrelLoader> m_pLoader;
};
