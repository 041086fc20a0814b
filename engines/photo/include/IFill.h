// The content-aware fill interfaces and the records they pass. Pictures are
// BGRA, format 0 with 8 bits a channel, 1 with 16; strides count bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// By value to SetFillImage, by reference to GetFillImage.
struct FillImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nFormat = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(FillImage) == 24 && offsetof(FillImage, pBuffer) == 16, "four int32 and a pointer");

struct FillImageChunk {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nFormat = 0;
  uint8_t** ppRows = nullptr;  // nHeight row pointers
};
static_assert(sizeof(FillImageChunk) == 24 && offsetof(FillImageChunk, ppRows) == 16, "three int32 and a pointer");

// One byte a pixel, non-zero where the picture is to be filled; the size of
// the picture.
struct FillMask {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(FillMask) == 24 && offsetof(FillMask, pBuffer) == 16, "three int32 and a pointer");

// The verdict of the last SetFillMask (0: none since the picture was set).
struct FillMaskStatus {
  int32_t nStatus = 0;
};

// The fill's tuning record; defined with the fill manager.
struct FillInternalParameter;

class IFill : public IAmbrelUnknown {
 public:
  virtual HRESULT SetFillImage(FillImage image) = 0;
  virtual HRESULT SetFillMask(FillMask mask) = 0;
  // nSeed is handed to the fill; nPixelBudget receives the pixel count that
  // memory allows when the picture is too large.
  virtual HRESULT GetFillImage(FillImage& image, int32_t nSeed, int32_t& nPixelBudget) = 0;
  virtual HRESULT CancelFillProcess() = 0;
  virtual HRESULT QueryFillProgress(int32_t& nPercent) = 0;

 protected:
  ~IFill() = default;
};

class IFill2 : public IFill {
 public:
  virtual HRESULT SetFillImageChunk(FillImageChunk image) = 0;
  virtual HRESULT GetFillImageChunk(FillImageChunk& image, int32_t nSeed, int32_t& nPixelBudget) = 0;

 protected:
  ~IFill2() = default;
};

class IFill3 : public IFill2 {
 public:
  virtual HRESULT QueryFillMaskStatus(FillMaskStatus& status) = 0;

 protected:
  ~IFill3() = default;
};

class IFill4 : public IFill3 {
 public:
  virtual HRESULT SetFillThreadNumber(int32_t nThreads) = 0;
  virtual HRESULT SetAmbrelThreadPriority(int32_t nPriority) = 0;
  virtual HRESULT SetAmbrelThreadAffinityMask(uint64_t nMask) = 0;

 protected:
  ~IFill4() = default;
};

class IFill5 : public IFill4 {
 public:
  // Rectangles the fill must not take source pixels from. Each is
  // corrected in the caller's array: clipped to the picture, its sides put
  // in order.
  virtual HRESULT SetProtectedRectangle(RECT* pRects, int32_t nCount) = 0;

 protected:
  ~IFill5() = default;
};
