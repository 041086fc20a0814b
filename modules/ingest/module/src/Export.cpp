// Export from scripts: the buffers and encode choices described for the
// plug-in, with a metadata record made from the script's dictionary.
#include <Python.h>

#include "PyIngestBridge.h"
#include "buffers/QELImageBuffer.h"
#include "codec/VxImageCodec.h"
#include "support/CallTrace.h"

namespace {

// A buffer locked for the length of a plug-in call, described as the
// codec's image record.
class LockedImage {
 public:
  explicit LockedImage(CQELImageBuffer* pBuffer) : m_pBuffer(pBuffer) {
    if (!m_pBuffer) return;
    void* pData = nullptr;
    uint nWidth = 0, nHeight = 0;
    m_bLocked = m_pBuffer->Lock(pData, nWidth, nHeight);
    if (!m_bLocked) return;
    const int32_t nBytesPerPixel = static_cast<int32_t>(m_pBuffer->GetBytesPerPixel());
    m_image.pData = static_cast<uint8_t*>(pData);
    m_image.stBaseInfo.nWidth = static_cast<int32_t>(nWidth);
    m_image.stBaseInfo.nHeight = static_cast<int32_t>(nHeight);
    m_image.stBaseInfo.nBytesPerPixel = nBytesPerPixel;
    m_image.stBaseInfo.nStride = nBytesPerPixel * static_cast<int32_t>(nWidth);
    m_image.nSize = static_cast<int64_t>(m_image.stBaseInfo.nStride) * static_cast<int64_t>(nHeight);
  }
  ~LockedImage() {
    if (m_bLocked) m_pBuffer->Unlock();
  }
  LockedImage(const LockedImage&) = delete;
  LockedImage& operator=(const LockedImage&) = delete;

  tagImageData* Get() { return m_pBuffer ? &m_image : nullptr; }
  int32_t BytesPerPixel() const { return m_image.stBaseInfo.nBytesPerPixel; }

 private:
  CQELImageBuffer* m_pBuffer;
  bool m_bLocked = false;
  tagImageData m_image;
};

tagEncodeSetting Setting(int32_t nFormat, int32_t nQuality, int32_t nTiffCompression, int32_t nColorSpace,
                         int32_t nBytesPerPixel, int32_t nThreadCount, tagImageData* pThumbnail) {
  tagEncodeSetting s{};
  s.nFormat = nFormat;
  s.nQuality = nQuality;
  s.nTiffCompression = nTiffCompression;
  s.nColorSpace = nColorSpace;
  s.nBytesPerPixel = nBytesPerPixel;
  s.nThreadCount = nThreadCount;
  s.pThumbnail = pThumbnail;
  return s;
}

}  // namespace

UINT PyIngestBridge::ExportFile(CQELImageBuffer* pImage, CQELImageBuffer* pThumbnail, VX_IMAGE_FORMAT nFormat,
                                ENC_TIFF_COMPRESS_ALGORITHM nTiffCompression, int nQuality, const WCHAR* wszTarget,
                                int nReserved, int nBytesPerPixel, UINT uFlags, PyObject* pMetadata,
                                WCHAR* wszSource, int nOrientation, int nColorSpace, INT nThreadCount,
                                BOOL bSkipSourceItems, BOOL bConfigureMetadataHandler) {
  VX_CALL_TRACE();
  Metadata record;  // the strings are freed on every way out
  if (pMetadata) m_fnFillMeatadataArray(&record, pMetadata);
  dprintf("[PyIngestBridge][ExportFile] nFormat:%d", static_cast<int>(nFormat));
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !pImage) return static_cast<UINT>(E_POINTER);
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    LockedImage image(pImage);
    LockedImage thumbnail(pThumbnail);
    tagEncodeSetting setting = Setting(nFormat, nQuality, nTiffCompression, nColorSpace, nBytesPerPixel,
                                       nThreadCount, thumbnail.Get());
    hr = pAccess->ExportFile(image.Get(), &setting, wszTarget, nReserved, uFlags, &record, wszSource,
                                     nOrientation, bSkipSourceItems, bConfigureMetadataHandler);
    if (hr < 0) m_fnSetLastErrorHr(hr);
  }
  return static_cast<UINT>(hr);
}

UINT PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer* pImage, CQELImageBuffer* pThumbnail,
                                          VX_IMAGE_FORMAT nFormat, ENC_TIFF_COMPRESS_ALGORITHM nTiffCompression,
                                          int nQuality, const WCHAR* wszTarget, int nReserved, int nBytesPerPixel,
                                          UINT uFlags, PyObject* pMetadata, WCHAR* wszSource, int nOrientation,
                                          int nColorSpace, INT nThreadCount, BOOL bSkipSourceItems,
                                          BOOL bConfigureMetadataHandler, int nWidth, int nHeight) {
  VX_CALL_TRACE();
  Metadata record;
  if (pMetadata) m_fnFillMeatadataArray(&record, pMetadata);
  dprintf("[PyIngestBridge][GetPredictEncodeSize] nFormat:%d", static_cast<int>(nFormat));
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !pImage) return static_cast<UINT>(E_POINTER);
  unsigned long size = 0;
  {
    PyAutoUnlock unlock;
    LockedImage image(pImage);
    LockedImage thumbnail(pThumbnail);
    tagEncodeSetting setting = Setting(nFormat, nQuality, nTiffCompression, nColorSpace, nBytesPerPixel,
                                       nThreadCount, thumbnail.Get());
    const HRESULT hr = pAccess->GetPredictEncodeSize(
        image.Get(), &setting, wszTarget, nReserved, uFlags, &record, wszSource, nOrientation, bSkipSourceItems,
        bConfigureMetadataHandler, nWidth, nHeight, &size);
    if (hr < 0) m_fnSetLastErrorHr(hr);
  }
  return static_cast<UINT>(size);
}

UINT PyIngestBridge::DebugExportImg(CQELImageBuffer* pImage, const WCHAR* wszPath) {
  VX_CALL_TRACE();
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !pImage || !wszPath) return static_cast<UINT>(E_POINTER);
  PyAutoUnlock unlock;
  LockedImage image(pImage);
  tagEncodeSetting setting = Setting(Vx_IMAGE_FORMAT_PNG, 90, 1, 1, image.BytesPerPixel(), -1, nullptr);
  return static_cast<UINT>(
      pAccess->ExportFile(image.Get(), &setting, wszPath, 0, 0, nullptr, L"", 0, false, false));
}
