// The script object of _PyQelBufferUtility: makes, converts, turns, crops,
// composes, fills and copies image buffers and moves pictures through the
// system clipboard. Every object loads its own allocator plug-in and makes
// every new buffer through it; a returned buffer belongs to the script with
// one reference (ended with IImageBuffer_Release), and a method that hands
// back its argument adds that reference first.
//
// Result codes are HRESULTs; buffer-making methods return null on failure.
// Only a failed allocation in ConvertImageBufferColorDepth,
// ConvertBufferFromBGRtoBGRA_FromPyObject and CreateBufferFromRawData is
// kept as the calling thread's last error (GetLastErrorHr).
#pragma once

#include "buffers/AllocatorHandle.h"
#include "buffers/BufferAllocator.h"
#include "buffers/VxBufferTypes.h"

typedef struct _object PyObject;

#ifndef SWIG
typedef unsigned char byte;
#endif
// A window handle: accepted and not used on this platform.
typedef void* HWND;
// 64 bits wide on this platform, as the packed colours need.
typedef unsigned long DWORD;
typedef unsigned int UINT;

#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057)
#endif

// One pixel as four 16-bit channels.
struct VxPixelInfo {
  WORD nAlpha;
  WORD nRed;
  WORD nGreen;
  WORD nBlue;
};

// Carried for scripts that fill it; no method uses it.
struct ReconstructData {
  BYTE* pSrcBuffer;
  unsigned int unSrcWidth;
  unsigned int unSrcHeight;
  unsigned int unSrcStride;
  BYTE* pDstBuffer;
  unsigned int unDstWidth;
  unsigned int unDstHeight;
  unsigned int unDstStride;
  int nStartX;
  int nEndX;
  int nStartY;
  int nEndY;
  float fRollAngle;
  float fYawAngle;
  float fPitchAngle;
  float fYOffset;
  int bHasSSE2;
};

class PyQelBufferUtility {
 public:
  PyQelBufferUtility();
  virtual ~PyQelBufferUtility();

  // Deletes the allocator and closes its library; later calls do nothing.
  HRESULT Uninitialize();
  HRESULT Open();
  // Frees the calling thread's last error.
  HRESULT Close();
  HRESULT GetLastErrorHr();

  CQELGifBuffer* GetGifBuffer();
  CQELImageBuffer* GetEmptyBuffer(int nWidth, int nHeight, int nBPP, bool bImageMemory = true);
  CQELImageBuffer* Reconstruct(CQELImageBuffer* pBuffer, float f1, float f2, float f3);

  // Pixel layouts.
  CQELImageBuffer* ConvertImageBufferColorDepth(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                                                int nSrcBPP, int nDstBPP);
  CQELImageBuffer* ConvertBufferFromBGRtoBGRA_FromPyObject(PyObject* pBytes, int nWidth,
                                                           int nHeight, int nStride);
  CQELImageBuffer* ConvertImageBufferAllocateType(CQELImageBuffer* pBuffer, int nAllocateType = 0,
                                                  bool bImageMemory = true);
  CQELImageBuffer* ReduceAlphaChannel(CQELImageBuffer* pBuffer);
  CQELImageBuffer* ImageBufferToMask(CQELImageBuffer* pBuffer);
  // The caller guarantees nWidth × nHeight × nBPP readable bytes at pData.
  CQELImageBuffer* CreateBufferFromRawData(byte* pData, int nWidth, int nHeight, int nBPP);
  HRESULT SwapRBChannel(CQELImageBuffer* pBuffer);

  // Rotation, mirroring and regions.
  CQELImageBuffer* Rotate(CQELImageBuffer* pBuffer, int nWidth, int nHeight, float fAngle);
  CQELImageBuffer* Mirror(CQELImageBuffer* pBuffer, int nFlipState);
  CQELImageBuffer* GetROI(CQELImageBuffer* pBuffer, int x, int y, int nWidth, int nHeight);
  CQELImageBuffer* CropImageBufferToThumb(CQELImageBuffer* pBuffer, int nLeft, int nTop,
                                          int nWidth, int nHeight);

  // Composition.
  HRESULT ComposeWithBuffer(CQELImageBuffer* pDstBuffer, CQELImageBuffer* pSrcBuffer, int x, int y,
                            float fOpacity, int nOrientation);
  HRESULT ComposeWithBuffer(CQELImageBuffer* pDstBuffer, CQELImageBuffer* pSrcBuffer, int x, int y,
                            int nWidth, int nHeight, float fOpacity, int nOrientation);
  HRESULT ComposeWithSetting(CQELImageBuffer* pBuffer, PyObject* pRegion, int nMargin,
                             int nThickness, DWORD dwColor, float fOpacity, int nShadow,
                             int nOrientation, int bBar = 0, int bHorizontal = 0);

  // Fill, copy, masks and probes.
  HRESULT ClearBuffer(CQELImageBuffer* pBuffer, int x, int y, UINT nWidth, UINT nHeight,
                      DWORD dwFill);
  HRESULT SetBufferColor(CQELImageBuffer* pBuffer, int nAlpha, int nRed, int nGreen, int nBlue);
  HRESULT CopyBuffer(CQELImageBuffer* pDstBuffer, CQELImageBuffer* pSrcBuffer, int x, int y,
                     UINT nWidth, UINT nHeight);
  HRESULT CopyImageBuffer(CQELImageBuffer* pDstBuffer, CQELImageBuffer* pSrcBuffer,
                          bool bCopyTo = true);
  HRESULT UpdateAlphaChannelByMask(CQELImageBuffer* pBuffer, CQELImageBuffer* pMask, int x, int y,
                                   bool bInverse = false);
  PyObject* GetSelectionMaskBoundBox(CQELImageBuffer* pMask);
  PyObject* GetUVMapBoundBox(CQELImageBuffer* pMap);
  PyObject* GetPixelInfo(CQELImageBuffer* pBuffer, int x, int y,
                         const unsigned int nGridCount = 1);
  int HitTest(CQELImageBuffer* pBuffer, int x, int y);

  // The system clipboard.
  int CopyToClipboard(HWND hWnd, CQELImageBuffer* pBuffer);
  CQELImageBuffer* PasteFromClipboard(HWND hWnd);

#ifndef SWIG
  PyQelBufferUtility(const PyQelBufferUtility&) = delete;
  PyQelBufferUtility& operator=(const PyQelBufferUtility&) = delete;

  HRESULT m_fnSetLastErrorHr(HRESULT hr);
  // CreateBufferFromRawData with the number of bytes readable at pData.
  CQELImageBuffer* m_fnCreateBufferFromRawData(const byte* pData, uint64_t nAvailable, int nWidth,
                                               int nHeight, int nBPP);


 private:
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnRotateWithChunk(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst, int nWidth,
                              int nHeight, double dAngle);
  HRESULT m_fnRotateUseIPP(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst, int nWidth,
                           int nHeight, double dAngle);

  AllocatorHandle m_Allocator;  // null when loading failed and after Uninitialize
#endif
};
