// A working picture in an ImageInfo and a generator initialised on it.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

#include "photo/stereo/DepthMapGenerator.h"
#include "photo/image/ImageInfo.h"

namespace photo {
// Fills an ImageInfo's working-size forms from a luma function and writes a generator's cue
// results directly, so a test chooses both. The constructor sizes the buffers first, then copies
// the four-byte image from the finished luma plane. The probe's setters change the generator in
// place.
inline namespace VX_PHOTO_NS {

// Reaches the generator's producer results and flags.
struct DepthMapGeneratorProbe {
  // Leaves the subject result alone; SetSubject sets that one together with the face flag.
  static void SetResults(DepthMapGenerator& g, bool valid) {
    g.m_slopeResult = g.m_geometryResult = g.m_focusResult = g.m_localResult = DepthCueResult{valid, 255};
  }
  static void SetSubject(DepthMapGenerator& g, DepthCueResult r, bool face) {
    g.m_subjectResult = r;
    g.m_bFaceFound = face;
  }
  static uint8_t* Map(DepthMapGenerator& g, DepthCueType cue) {
    uint8_t* map = nullptr;
    int32_t w = 0, h = 0;
    g.GetDepthCueBuffer(&map, &w, &h, cue);
    return map;
  }
};

}  // namespace VX_PHOTO_NS

// Luma: `luma`(x, y), chroma neutral.
struct DepthPicture {
  template <typename Luma>
  DepthPicture(int32_t w, int32_t h, Luma luma) {
    info.Initialize(w, h);
    BYTEImage_YV12& p = info.smallYV12;
    S = p.nAlignedWidth;
    R = p.nAlignedHeight;
    W = p.nWidth;
    H = p.nHeight;
    // Clamping repeats the last real column and row into the padding: with W = 20 and S = 32,
    // columns 20 to 31 take luma(19, y).
    for (int32_t y = 0; y < R; ++y)
      for (int32_t x = 0; x < S; ++x) p.pY[size_t(y) * S + x] = uint8_t(luma(std::min(x, W - 1), std::min(y, H - 1)));
    std::memset(p.pU, 128, size_t(S / 2) * (R / 2));
    std::memset(p.pV, 128, size_t(S / 2) * (R / 2));
    std::memset(info.smallMap.pData, 0, size_t(S) * R);
    BYTEImage_RGB32& c = info.smallImage;
    // Here x counts bytes, so x / 4 makes a pixel's four bytes equal: bytes 8 to 11 copy luma
    // column 2.
    for (int32_t y = 0; y < c.nAlignedHeight; ++y)
      for (int32_t x = 0; x < c.nStride; ++x)
        c.pData[size_t(y) * c.nStride + x] = p.pY[size_t(std::min(y, R - 1)) * S + std::min(x / 4, S - 1)];
    // The float planes stay flat whatever the luma.
    FloatImage_RGB& f = info.smallPlanes;
    for (size_t i = 0; i < size_t(f.nStride) * f.nAlignedHeight; ++i) f.pBlue[i] = f.pGreen[i] = f.pRed[i] = 0.5f;
  }
  uint8_t* Depth() { return info.smallMap.pData; }
  ImageInfo info;
  int32_t W = 0, H = 0, S = 0, R = 0;
};

inline AmbrelParameter AllOff() {
  AmbrelParameter p;
  p.bSlopeCue = p.bGeometryCue = p.bFocusCue = p.bSubjectCue = p.bSubjectBlend = p.bLocalAdjustCue = false;
  return p;
}

}  // namespace photo
