// The request records, the translation of codec results, the colour-profile
// copy and the geometry helpers: everything of the object that needs neither
// the interpreter nor a loaded plug-in.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "PyCodecBridge.h"

// The first matching table entry decides. A code the table does not list keeps only its sign: a
// negative one becomes E_FAIL, and zero or a positive one becomes S_OK, so the exact value of an
// unlisted code is lost to the caller.
HRESULT PyCodecBridge::m_fnTranslateImgCodecErrorCode(HRESULT codecResult) {
  for (const CodecResultTranslation& entry : kCodecResultTranslations)
    if (entry.codecResult == codecResult) return entry.moduleCode;
  return codecResult < 0 ? E_FAIL : S_OK;
}

// Writes the chosen values into the caller's record and leaves the other fields alone. Resizing
// and gamma encoding are only switched on here, never off, so the record should be newly made: a
// reused one would keep bResize from an earlier request even with a resize level of 0.
HRESULT PyCodecBridge::m_fnGetDecodeMethod(int nFormat, int nRawSDKMode, int nRawPriority,
                                           int nResizeLevel, int nQuality, int nProcessVersion,
                                           int nThreadCount, tagDecodeParam* pRequest) {
  if (!pRequest) return E_POINTER;
  tagDecodeParam& r = *pRequest;
  r.nFormat = nFormat;
  r.nRawSDKMode = nRawSDKMode;
  r.nRawPriority = nRawPriority;
  r.nProcessVersion = nProcessVersion;
  r.nThreadCount = nThreadCount;
  // Level 0 means no resizing, and nQuality is then ignored. For RAW the level itself is stored as
  // the shrink offset; for other formats it only turns resizing on, and nQuality is what gets
  // stored.
  if (nResizeLevel != 0) {
    r.bResize = true;
    if (nFormat == Vx_IMAGE_FORMAT_RAW)
      r.nRawShrinkOffset = nResizeLevel;
    else
      r.nResizeQuality = nQuality;
  }
  // Process version 4 renders gamma-encoded sRGB instead of linear ProPhoto.
  if (nProcessVersion == 4) {
    r.bGammaEncode = true;
    r.nColorSpace = VXCOLOR_SRGB;
  }
  r.bUseProcess = false;
  dprintf("decode parame: Format(%d), RawSDKMode(%d), RawPriority(%d)", r.nFormat, r.nRawSDKMode,
          r.nRawPriority);
  dprintf("decode parame: Resize(%d), RawShrinkOffset(%d), ResizeQuality(%d)", int(r.bResize),
          r.nRawShrinkOffset, r.nResizeQuality);
  dprintf("decode parame: ProcessVersion(%d), GammaEncode(%d), ColorSpace(%d)", r.nProcessVersion,
          int(r.bGammaEncode), r.nColorSpace);
  dprintf("decode parame: UseProcess(%d)", int(r.bUseProcess));
  return S_OK;
}

// Copies a codec's colour description into the profile shown to scripts. Both pointers are checked
// before anything is written, so a failed call leaves the profile unchanged.
HRESULT PyCodecBridge::m_fnCopyColorContext(VxColorProfile* pProfile,
                                            const tagColorSpaceInfo* pInfo) {
  if (!pProfile) {
    VxPrintNullPointer("pProfileContext");
    return E_POINTER;
  }
  if (!pInfo) {
    VxPrintNullPointer("pColorProfile");
    return E_POINTER;
  }
  VxColorProfile& p = *pProfile;
  // An unknown gamma type is not an error; the profile keeps the type it had. The intent further
  // down is handled the same way outside 0 to 3.
  if (pInfo->nGammaType == 0 || pInfo->nGammaType == 1) p.nGammaDataType = pInfo->nGammaType;
  p.bGamma = pInfo->bGamma;
  p.fGammaR = pInfo->dGamma[0];
  p.fGammaG = pInfo->dGamma[1];
  p.fGammaB = pInfo->dGamma[2];
  std::vector<double>* curves[3] = {&p.lstGammaR, &p.lstGammaG, &p.lstGammaB};
  for (int c = 0; c < 3; ++c) {
    // The count comes from the codec's record and is capped, so that a larger number cannot make
    // the copy run past VXCOLOR_CURVE_POINTS entries.
    const uint32_t count = std::min<uint32_t>(pInfo->nGammaCurveCount[c], VXCOLOR_CURVE_POINTS);
    // Points are appended, not replaced: copying 256 points twice into one profile leaves 512.
    // Pass a profile whose lists are empty.
    curves[c]->insert(curves[c]->end(), pInfo->dGammaCurve[c], pInfo->dGammaCurve[c] + count);
  }
  if (pInfo->nIntent >= 0 && pInfo->nIntent <= 3) p.nIntent = pInfo->nIntent;
  if (pInfo->nColorSpace == VXCOLOR_PROPHOTO_RGB || pInfo->nColorSpace == VXCOLOR_ADOBE_RGB) {
    p.nSpaceType = pInfo->nColorSpace;
  } else {
    // Anything else is taken as sRGB, which is always gamma-encoded.
    p.nSpaceType = COLOR_SPACE_sRGB;
    if (!p.bGamma) p.bGamma = true;
  }
  p.WhiteColorX = pInfo->dWhitePoint[0];
  p.WhiteColorY = pInfo->dWhitePoint[1];
  p.WhiteColorZ = pInfo->dWhitePoint[2];
  // The size is that of the profile's matrix, so the source matrix must have the same element type
  // and row order.
  std::memcpy(p.ColorMatrix, pInfo->dMatrix, sizeof p.ColorMatrix);
  return S_OK;
}

// For method 1 the rectangle must exceed the picture in both directions to give 14. For a 100 x
// 100 picture, 200 x 200 gives 14 but 200 x 100 gives 15, because an equal side does not count as
// larger.
int PyCodecBridge::m_fngetStretchQualityByMethod(int nMethod, int64_t nRectWidth,
                                                 int64_t nRectHeight, int nWidth, int nHeight) {
  switch (nMethod) {
    case 0: return 8;
    case 1: return nRectWidth > nWidth && nRectHeight > nHeight ? 14 : 15;
    default: return 0;
  }
}

int32_t PyCodecBridge::m_fngetVxFormat(int nFormat) {
  switch (nFormat) {
    case Vx_IMAGE_FORMAT_JPEG:
    case Vx_IMAGE_FORMAT_TIFF:
    case Vx_IMAGE_FORMAT_RAW:
    case Vx_IMAGE_FORMAT_PNG:
    case Vx_IMAGE_FORMAT_BMP: return nFormat;
    default: return Vx_IMAGE_FORMAT_UNKNOWN;  // detect
  }
}

// Finds the largest centred rectangle of the wanted ratio, width to height. pWidth and pHeight
// carry the picture's size in and the cut's size out; pTop and pLeft are only written.
HRESULT PyCodecBridge::m_fnGetCropRect(int* pTop, int* pLeft, int* pWidth, int* pHeight,
                                       double ratio) {
  if (!pTop || !pLeft || !pWidth || !pHeight) return E_POINTER;
  // Taken as doubles before the outputs overwrite them, and so that 400 / 300 gives 1.33 and not
  // 1.
  const double width = *pWidth, height = *pHeight;
  // The wanted shape follows the orientation of the picture being cut.
  if ((ratio > 1 && width < height) || (ratio < 1 && width > height)) ratio = 1 / ratio;
  double newWidth = width, newHeight = height;
  // The wanted shape is wider than the picture, so the full width stays and the height shrinks.
  // For 400 x 300 and ratio 0.5, the ratio is first turned to 2; the height becomes 200 and the
  // top 50.
  if (ratio > width / height) {
    newHeight = width / ratio;
    *pTop = std::max(0, int(std::ceil((height - newHeight) / 2)));
    *pLeft = 0;
  } else {
    // Here the full height stays. 400 x 300 with ratio 1 gives a width of 300 and a left edge of
    // 50.
    newWidth = ratio * height;
    *pLeft = std::max(0, int(std::ceil((width - newWidth) / 2)));
    *pTop = 0;
  }
  *pWidth = std::max(1, int(newWidth));
  *pHeight = std::max(1, int(newHeight));
  return S_OK;
}

// Copies a rectangle row by row into a packed target. Source rows are taken to lie nWidth * bpp
// bytes apart, with the pixel size from the target; nStride is not read. The caller must supply a
// target of nWidth * nHeight * bpp bytes that does not overlap the source.
HRESULT PyCodecBridge::m_fnCropImgDataBuffer(const tagImageData* pSource, int x, int y,
                                             const CropTarget* pTarget) {
  if (!pSource || !pTarget) return E_POINTER;
  // An empty cut succeeds before the buffers are looked at, so they may be null in that case.
  if (pTarget->nHeight == 0) return S_OK;
  const tagImageBaseInfo& src = pSource->stBaseInfo;
  const int64_t bpp = pTarget->nBytesPerPixel;
  // The rectangle must lie inside the source and the rows inside its bytes.
  if (!pSource->pData || !pTarget->pData || x < 0 || y < 0 || pTarget->nWidth < 0 ||
      pTarget->nHeight < 0 || int64_t(x) + pTarget->nWidth > src.nWidth ||
      int64_t(y) + pTarget->nHeight > src.nHeight || bpp <= 0 ||
      (int64_t(y) + pTarget->nHeight) * src.nWidth * bpp > pSource->nSize)
    return E_INVALIDARG;
  const int64_t rowBytes = int64_t(pTarget->nWidth) * bpp;
  // With a source 100 pixels wide, 4 bytes per pixel, x = 10 and y = 2, the copy starts at byte
  // (200 + 10) * 4 = 840. The 64-bit casts keep large pictures from overflowing.
  const uint8_t* from = pSource->pData + (int64_t(y) * src.nWidth + x) * bpp;
  uint8_t* to = pTarget->pData;
  for (int row = 0; row < pTarget->nHeight; ++row) {
    std::memcpy(to, from, size_t(rowBytes));
    to += rowBytes;
    from += int64_t(src.nWidth) * bpp;
  }
  return S_OK;
}

namespace {
// Made when the module library is loaded, before the module's initialiser.
VxThreadLastError gdwTlsIndex;
}  // namespace

// The single access point to the error record; the set, create and release functions below all go
// through it.
VxThreadLastError& PyCodecBridge::LastError() { return gdwTlsIndex; }

// Any result of Set other than S_OK is reported as E_POINTER, which means hr was not stored.
HRESULT PyCodecBridge::m_fnSetLastErrorHr(HRESULT hr) {
  if (LastError().Set(hr) == S_OK) return S_OK;
  VxPrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

HRESULT PyCodecBridge::m_fnCreateTLS() {
  if (LastError().Create() == S_OK) return S_OK;
  VxPrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

HRESULT PyCodecBridge::m_fnRelaseTLS() {
  LastError().Free();
  return S_OK;
}

// Gives null instead of throwing when memory runs out, so the caller must check the result. The
// caller also owns the record.
DecodeInfo* newDecodeInfo() { return new (std::nothrow) DecodeInfo(); }
