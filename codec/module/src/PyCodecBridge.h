// The codec module's object: decodes files and encoded bytes into image
// buffers, encodes, stretches and rotates buffers, and reads thumbnails and
// colour profiles, all through the codec plug-in "VxImageCodec.so". Buffers
// come from the module's own instance of the allocator plug-in.
//
// Every buffer handed out carries one reference for the caller. Failures
// never throw: they come back as null, false or a code, and the code is kept
// in the calling thread's last error (`GetLastErrorHr`). Operations that take
// time give the interpreter lock up while they work; script objects are read
// before and built after that.
#pragma once

#include <atomic>
#include <cstdint>

#include "buffers/AllocatorHandle.h"
#include "buffers/BufferAllocator.h"
#include "codec/CodecModuleResults.h"
#include "buffers/TLSErrorCode.h"
#include "support/PluginLoader.h"
#include "support/RunningCalls.h"
#include "codec/VxImageCodec.h"
#include "definitions/VxBaseTypes.h"
#include "codec/VxMetadata.h"

typedef struct _object PyObject;

// The answer of `Decode`: the buffer (one reference for the script). The
// record is the script's; freeing it never touches the buffer.
struct DecodeInfo {
  CQELImageBuffer* pImageBuffer = nullptr;
};

// A new empty record, or null when memory ran out.
DecodeInfo* newDecodeInfo();

#ifndef SWIG
// The part of a pixel record `m_fnCropImgDataBuffer` writes: packed rows.
struct CropTarget {
  uint8_t* pData = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nBytesPerPixel = 0;
};
#endif

class PyCodecBridge {
 public:
  // `szCodecLibrary` null loads "VxImageCodec.so"; `szUnused` is not read.
  // Never fails: what did not load stays null and its operations do nothing.
#ifndef SWIG
  explicit PyCodecBridge(const char* szCodecLibrary = nullptr, const char* szUnused = nullptr);
  PyCodecBridge(const PyCodecBridge&) = delete;
  PyCodecBridge& operator=(const PyCodecBridge&) = delete;
#endif
  virtual ~PyCodecBridge();

  // Drops the interfaces and the allocator; the codec library stays open
  // until destruction.
  HRESULT Uninitialize();
  HRESULT Open() { return S_OK; }
  // Frees the calling thread's last-error cell.
  HRESULT Close();
  HRESULT GetLastErrorHr();
  void ConfigCodecProperty(int value);
  void SetHWDecodeAbility(bool bEnable) {}

  // `options`: a dictionary of integer options (a non-dictionary reads as an
  // empty one). Null without the codec or when the decode failed.
  DecodeInfo* Decode(const WCHAR* wszPath, PyObject* options);
  CQELImageBuffer* DecodeFromBuffer(IEncodeBuffer* pEncoded, uint nFormat, uint nWidth,
                                    uint nHeight, const int nThreadCount = -1,
                                    const int nBytesPerPixel = 4);
  // True when the running raw decode (if any) was asked to stop.
  bool CancelRAWDecode();

  IEncodeBuffer* EncodeToBuffer(CQELImageBuffer* pBuffer, uint nFormat, PyObject* options);
  // JPEG at quality 100 in sRGB, without metadata. Without a buffer or a
  // path nothing is written.
  void EncodeToFile(CQELImageBuffer* pBuffer = NULL, const WCHAR* wszPath = NULL);
  // `rect` None or (x, y, width, height) of the source; quality -1 picks one
  // by method and direction.
  CQELImageBuffer* Stretch(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                           const int nMethod = 1, PyObject* rect = NULL, const int nQuality = -1);
  // Turns by `fAngle` degrees onto a new buffer of the given size.
  CQELImageBuffer* RotateBuffer(CQELImageBuffer* pBuffer, int nWidth, int nHeight, float fAngle);
  // Orientation 2..8 makes a new buffer; any other value hands back the
  // source itself with one more reference for the caller.
  CQELImageBuffer* RotateBuffer(CQELImageBuffer* pBuffer, Vx_IMAGE_ORIENTATION eOrientation);

  // The embedded thumbnail of that kind and size, cut to the main image's
  // aspect ratio. `wszIgnored` and `nIgnored` are not read.
  CQELImageBuffer* GetThumbnail(const WCHAR* wszIgnored, const WCHAR* wszPath, int nFormat,
                                int nIgnored, enum Vx_THUMBNAIL_TYPE eType, int nWidth, int nHeight);
  // A new list of {"nType", "nWidth", "nHeight", "nOrirntation"} dictionaries,
  // or None.
  PyObject* GetThumbnailPropertyList(const WCHAR* wszPath, const int nFormat = 0);
  // A new profile the caller deletes, or null.
  VxColorProfile* GetColorProfile(const WCHAR* wszPath, uint nFormat);
  HRESULT SetCodecLibrary(uint nFormat, uint nInterface, uint nCodec);
  int GetCodecLibrary(uint nFormat, uint nInterface);

#ifndef SWIG
  // Helpers with no state of their own.
  static HRESULT m_fnTranslateImgCodecErrorCode(HRESULT codecResult);
  static HRESULT m_fnGetDecodeMethod(int nFormat, int nRawSDKMode, int nRawPriority,
                                     int nResizeLevel, int nQuality, int nProcessVersion,
                                     int nThreadCount, tagDecodeParam* pRequest);
  static HRESULT m_fnCopyColorContext(VxColorProfile* pProfile, const tagColorSpaceInfo* pInfo);
  static HRESULT m_fnPyObjectToEncodeParam(PyObject* options, uint nFormat,
                                           tagEncodeParam* pRequest);
  static int m_fngetStretchQualityByMethod(int nMethod, int64_t nRectWidth, int64_t nRectHeight,
                                           int nWidth, int nHeight);
  static int32_t m_fngetVxFormat(int nFormat);
  static HRESULT m_fnGetCropRect(int* pTop, int* pLeft, int* pWidth, int* pHeight, double ratio);
  static HRESULT m_fnCropImgDataBuffer(const tagImageData* pSource, int x, int y,
                                       const CropTarget* pTarget);
  // The calling thread's last error, shared by every object of the module.
  static HRESULT m_fnSetLastErrorHr(HRESULT hr);
  // Makes the calling thread's cell (code 0) when it has none.
  static HRESULT m_fnCreateTLS();
  static HRESULT m_fnRelaseTLS();
  static VxThreadLastError& LastError();

 private:
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();
  HRESULT m_fnGetOriginalImageSize(const WCHAR* wszPath, int nFormat, int* pWidth,
                                   int* pHeight);
  // A new buffer from the allocator, E_FAIL without one.
  HRESULT m_fnAllocate(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight, uint nBytesPerPixel,
                       int nAllocateType);

  AllocatorHandle m_Allocator;
  MacUtil::Soloader m_Soloader;
  IImageCodec* m_pImageCodec;
  IMetadataControl* m_pMetadataControl;
  IImageTransform* m_pImageTransform;
  // Written by the cancelling thread, read by the decoding one.
  std::atomic<bool> m_bRawDecodeCancelled;
  // The calls that give the interpreter lock up, which Uninitialize and the
  // destructor wait for: other script threads may call the object at once.
  vxsupport::RunningCalls m_Calls;
#endif
};
