// The engine's edge and small raster tools: the Canny detector over 16-bit
// Sobel derivative planes (with the strongest-channel derivative of colour
// sources), thinning of one-pixel edge maps, forward-difference gradients,
// the packed one-bit copy of a 0/255 map, the summed-area table of an 8-bit
// plane and the size helpers of FFT buffers. Every helper tolerates null
// inputs (nothing done, false or null).
#pragma once
#include <cstdint>

#include "engutil/image/QvImage.h"

namespace kelto {
using engutil::QvImage;
using engutil::QvRect;
using engutil::QvSize;

// Keeps the Sobel derivatives of one prepared size and turns them into a
// 0/255 edge image. The derivative buffers only grow; the edge image is
// remade by every AllocateMemory. One thread at a time.
class CannyEdgeDetector {
 public:
  CannyEdgeDetector() = default;
  ~CannyEdgeDetector() { FreeMemory(); }
  CannyEdgeDetector(const CannyEdgeDetector&) = delete;
  CannyEdgeDetector& operator=(const CannyEdgeDetector&) = delete;

  // False for a size that is not positive or whose pixel count does not fit
  // 32 bits (nothing changed then), or when a buffer or the requested edge
  // image cannot be made.
  bool AllocateMemory(int width, int height, bool withEdgeImage);
  void FreeMemory();

  // Derivatives of an 8-bit plane of at least the prepared size into dX, dY
  // (3 x 3 Sobel, replicated border).
  bool ComputeSobelDerivative(const unsigned char* plane, int stride);
  // Per pixel the derivatives of the channel with the largest dx^2 + dy^2,
  // the later channel winning ties (R over G over B for bytes 0, 1, 2).
  // Images given as QvImage must cover the prepared size (else false).
  bool ComputeBestSobelDerivative(const QvImage* colour);
  // The same over three planes read with the stride of c (false when a or b
  // has shorter rows); a wins ties over b, b over c.
  bool ComputeBestSobelDerivative(const QvImage* a, const QvImage* b, const QvImage* c);

  // Optional derivatives of `plane` (when not null), then the Canny edges of
  // the prepared size into `edges`, which must be at least that size.
  bool DetectEdge(const unsigned char* plane, int stride, QvImage* edges);
  // `edges` null: the detector's own edge image.
  bool DetectEdge(const QvImage* image, QvImage* edges);

  // Where dX^2 + dY^2 >= bestMagnitude (per element), takes the new values.
  void UpdateDerivative(const short* dX, const short* dY, short* bestX, short* bestY, int* bestMagnitude,
                        int count) const;

  float m_fLowThreshold = 100.0f;
  float m_fHighThreshold = 200.0f;
  int m_nWidth = 0;
  int m_nHeight = 0;
  QvImage* m_pEdgeImage = nullptr;
  int m_nCapacity = 0;         // 16-bit values of each derivative buffer
  int m_nDerivativeStride = 0; // values per row; equals m_nWidth
  short* m_pDx = nullptr;      // 16-byte aligned, rows of m_nWidth values
  short* m_pDy = nullptr;

 private:
  bool Derivatives(const unsigned char* plane, int stride, short* dX, short* dY) const;
  bool BestOfThree(const unsigned char* const planes[3], int stride);
  bool Canny(QvImage* edges) const;
};

// Thins a one-pixel 0/non-zero edge map in place over its 2 x 2 windows. A
// pixel is an edge when it has one of `edgeBits` set; removing it clears
// those bits only.
void RemoveRedundantEdgePixels(const QvSize& size, unsigned char* map, int stride,
                               unsigned char edgeBits = 0xFF);
void RemoveRedundantEdgePixels(QvImage* map);

// Forward differences of a 1-channel 8-bit image into width x height float
// planes (0 in the last column of gX and the last row of gY), times scale.
void ComputeImageGradients(const QvImage* grey, float* gX, float* gY, float scale);

// The smallest powers of two >= 2 that hold a full linear convolution of a
// w1 x h1 and a w2 x h2 signal, with their exponents.
void DetermineFFTSize(int w1, int h1, int w2, int h2, int& log2W, int& log2H, int& fftW, int& fftH);
// A w x h rectangle centred in the fftW x fftH buffer (halves truncated).
QvRect ComputeImageRectInFFTBuffer(int w, int h, int fftW, int fftH);

// A 0/255 map at one bit per pixel: rows top to bottom, byte k of a row
// holding columns 8k ... 8k + 7 with the leftmost in bit 7. A map whose bits
// could not be allocated has m_pBits null; it then encodes nothing and
// decodes to null.
struct EncodedBinaryMap {
  EncodedBinaryMap(int width, int height);
  ~EncodedBinaryMap();
  EncodedBinaryMap(const EncodedBinaryMap&) = delete;
  EncodedBinaryMap& operator=(const EncodedBinaryMap&) = delete;

  // Writes the 1-channel 8-bit `roi` with its top-left at (x, y): 255 sets
  // a bit, anything else clears it; other bits keep their values. Nothing
  // when the rectangle does not lie inside the map.
  void EncodeROIImage(int x, int y, const QvImage* roi);
  // A new 8-bit 1-channel w x h image of 0/255; null when the rectangle
  // does not lie inside the map or the image cannot be made.
  QvImage* CreateDecodedROIImage(int x, int y, int w, int h) const;

  int m_nWidth;
  int m_nHeight;
  int m_nBytesPerRow;  // (width + 7) / 8
  unsigned char* m_pBits = nullptr;
};

// Summed-area table of an 8-bit plane: (w + 1) x (h + 1) entries, entry
// (i, j) the sum of columns 0 ... i - 1 of rows 0 ... j - 1.
class IntegralImage {
 public:
  IntegralImage() = default;
  ~IntegralImage() { Free(); }
  IntegralImage(const IntegralImage&) = delete;
  IntegralImage& operator=(const IntegralImage&) = delete;

  // The image's region of interest (1 channel). False as well when the
  // region's total could exceed the 32-bit entries (255 x w x h > INT32_MAX).
  bool Compute(const QvImage* image);
  // A whole plane; a stride of -1 means width, a stride below width fails.
  bool Compute(const unsigned char* plane, int width, int height, int stride);
  bool Allocate(int w, int h);
  void Free();
  bool IsValidSize(int w, int h) const;

  int32_t* m_pTable = nullptr;
  int m_nCapacity = 0;  // entries

 private:
  bool ComputeRegion(const unsigned char* first, int stride, int w, int h);
};

}  // namespace kelto
