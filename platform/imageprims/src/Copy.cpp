// Region copies, masked copies, planes and transposes of 8-bit images;
// float copies and the replicated border.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "PlaneLoops.h"

namespace {

// Copies a region row by row as raw bytes, so one body serves the 8-bit, 16-bit and float entry
// points. Steps are counted in bytes, not elements, and the gap between the end of a row and the
// next step is left as it was in the destination.
template <class T, int Channels>
IppStatus Copy(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize size) {
  // Widened to 64 bits before multiplying, so a large width cannot overflow int. A 1000-pixel row
  // of three 16-bit channels comes to 1000 * 3 * 2 = 6000 bytes.
  const int64_t rowBytes = int64_t(size.width) * Channels * int64_t(sizeof(T));
  const IppStatus status = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, rowBytes, size);
  if (status != ippStsNoErr) return status;
  const auto* s = reinterpret_cast<const Ipp8u*>(pSrc);
  auto* d = reinterpret_cast<Ipp8u*>(pDst);
  // memmove rather than memcpy lets a source row and its own destination row overlap. Rows are
  // taken from the top down, and the offset is computed in 64 bits because y * step can exceed
  // int.
  for (int y = 0; y < size.height; ++y)
    std::memmove(d + int64_t(y) * dstStep, s + int64_t(y) * srcStep, size_t(rowBytes));
  return ippStsNoErr;
}

// The image around the region starts `top` rows and `left` pixels before it;
// rows of the region are widened first, then the widened edge rows are
// copied outward, so the corners take the region's corner pixels.
template <class T, int Channels>
IppStatus CopyReplicateBorder(const T* pSrc, int step, IppiSize region, IppiSize image, int top, int left) {
  // pSrc points at the region's first pixel, not at the image's, so the caller must own the memory
  // before it: `top` rows and `left` pixels.
  if (!pSrc) return ippStsNullPtrErr;
  // Region plus offset must fit in the image; the sums are made in 64 bits so that they cannot
  // wrap. Zero for top or left is accepted and means no border on that side.
  if (region.width <= 0 || region.height <= 0 || top < 0 || left < 0 ||
      int64_t(image.width) < int64_t(region.width) + left || int64_t(image.height) < int64_t(region.height) + top)
    return ippStsSizeErr;
  const int64_t pixelBytes = Channels * int64_t(sizeof(T));
  // The step has to hold a full image row, not just a region row, because the widened rows are
  // image.width pixels long and would otherwise run into the next row.
  if (step < int64_t(image.width) * pixelBytes) return ippStsStepErr;
  // The region lies inside the caller's image, which is writable.
  auto* origin = reinterpret_cast<Ipp8u*>(const_cast<T*>(pSrc)) - int64_t(top) * step - left * pixelBytes;
  // Rows are numbered from the top of the image, so the region occupies rows top to top +
  // region.height - 1.
  const auto row = [&](int y) { return origin + int64_t(y) * step; };
  // What remains beside the region on the right, which the size check keeps from being negative.
  // An image 10 wide with left 2 and a region 5 wide leaves 3.
  const int right = image.width - left - region.width;
  for (int y = top; y < top + region.height; ++y) {
    Ipp8u* r = row(y);
    const Ipp8u* first = r + left * pixelBytes;
    // The first and last region pixels lie outside both borders, so filling the borders never
    // changes the pixel being repeated.
    const Ipp8u* last = r + (int64_t(left) + region.width - 1) * pixelBytes;
    for (int x = 0; x < left; ++x) std::memcpy(r + x * pixelBytes, first, size_t(pixelBytes));
    Ipp8u* after = r + (int64_t(left) + region.width) * pixelBytes;
    for (int x = 0; x < right; ++x) std::memcpy(after + x * pixelBytes, last, size_t(pixelBytes));
  }
  // The vertical fill copies complete image rows, borders included, so it must come after the
  // widening loop; run earlier, it would spread unfilled corners.
  const size_t rowBytes = size_t(image.width * pixelBytes);
  for (int y = 0; y < top; ++y) std::memcpy(row(y), row(top), rowBytes);
  // With top 2, a region 3 high and an image 8 high, rows 0 and 1 are taken from row 2, and rows 5
  // to 7 from row 4.
  for (int y = top + region.height; y < image.height; ++y) std::memcpy(row(y), row(top + region.height - 1), rowBytes);
  return ippStsNoErr;
}

// Copies the pixels whose mask byte is nonzero and leaves the others in the destination untouched.
// The mask has one byte per pixel whatever the channel count, so a single byte decides for all
// channels of its pixel.
template <int Channels>
IppStatus MaskedCopy(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size, const Ipp8u* pMask,
                     int maskStep) {
  const IppStatus status = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, int64_t(size.width) * Channels, size);
  if (status != ippStsNoErr) return status;
  if (!pMask) return ippStsNullPtrErr;
  // Compared with the width alone, not width * Channels, since the mask is a single-channel plane.
  if (maskStep < size.width) return ippStsStepErr;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    const Ipp8u* m = pMask + int64_t(y) * maskStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    int x = 0;
    if constexpr (Channels == 1) {
      // Eight mask bytes at a time: none set, nothing to copy; all set,
      // the eight pixels at once. Only masked pixels are written.
      for (; x + 8 <= size.width; x += 8) {
        // Loading through memcpy avoids any alignment demand on the mask. The word is only
        // compared with zero, so byte order does not matter.
        uint64_t word;
        std::memcpy(&word, m + x, sizeof word);
        if (word == 0) continue;
        bool all = true;
        // Any nonzero byte selects its pixel, not just 255, so the bytes are tested one by one
        // instead of comparing the word with all ones.
        for (int i = 0; i < 8; ++i) all = all && m[x + i] != 0;
        if (all) {
          std::memmove(d + x, s + x, 8);
          continue;
        }
        // A mixed block is copied pixel by pixel; moving all eight would overwrite destination
        // pixels that the mask excludes.
        for (int i = x; i < x + 8; ++i)
          if (m[i]) d[i] = s[i];
      }
    }
    // Finishes what the blocks left over: for one channel and a width of 21, blocks cover 0 to 15
    // and this loop 16 to 20. With more channels x is still 0 here, so the loop takes the whole
    // row.
    for (; x < size.width; ++x)
      if (m[x])
        for (int c = 0; c < Channels; ++c) d[x * Channels + c] = s[x * Channels + c];
  }
  return ippStsNoErr;
}

// `Channels` of every `SrcPixel`-channel source pixel into the first
// channels of every `DstPixel`-channel destination pixel.
// Planes with one step into `Channels`-channel pixels.
template <int Channels>
IppStatus Interleave(const Ipp8u* const pSrc[Channels], int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  if (!pSrc) return ippStsNullPtrErr;
  for (int c = 0; c < Channels; ++c) {
    // Each plane is checked with one byte per pixel. The interleaved side is wider, which is why
    // the destination step is tested again below against width * Channels.
    const IppStatus status = imageprims::CheckRegion(pSrc[c], srcStep, pDst, dstStep, size.width, size);
    if (status != ippStsNoErr) return status;
  }
  if (dstStep < int64_t(size.width) * Channels) return ippStsStepErr;
  for (int y = 0; y < size.height; ++y) {
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    // Byte c of pixel x comes from plane c at the same position: with three channels, pixel 2
    // fills d[6], d[7] and d[8]. The destination must not share memory with the planes, which are
    // still being read.
    for (int x = 0; x < size.width; ++x)
      for (int c = 0; c < Channels; ++c) d[Channels * x + c] = pSrc[c][int64_t(y) * srcStep + x];
  }
  return ippStsNoErr;
}

// Pixel sizes may differ between the sides, so each pointer advances by its own. Destination
// channels from `Channels` up keep their old values: with <3, 4, 3> the fourth byte of each pixel
// is never written.
template <int SrcPixel, int DstPixel, int Channels>
IppStatus CopyChannels(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  // Each side is measured with its own pixel size: 100 pixels under <3, 4, 3> need a source step
  // of at least 300 and a destination step of at least 400.
  if (srcStep < int64_t(size.width) * SrcPixel || dstStep < int64_t(size.width) * DstPixel) return ippStsStepErr;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    for (int x = 0; x < size.width; ++x, s += SrcPixel, d += DstPixel)
      for (int c = 0; c < Channels; ++c) d[c] = s[c];
  }
  return ippStsNoErr;
}

// Checks that every entry can index a pixel of `channels` samples before the loops use it
// unchecked. Repeats are accepted, so {0, 0, 0} is valid and spreads channel 0 over all three.
bool ValidOrder(const int* order, int count, int channels) {
  if (!order) return false;
  for (int c = 0; c < count; ++c)
    if (order[c] < 0 || order[c] >= channels) return false;
  return true;
}

// Output channel c takes the input channel dstOrder[c]: order {2, 1, 0} turns 10, 20, 30 into 30,
// 20, 10.
template <int Channels>
IppStatus SwapInPlace(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const int* dstOrder) {
  const IppStatus status =
      imageprims::CheckRegion(pSrcDst, srcDstStep, pSrcDst, srcDstStep, int64_t(roiSize.width) * Channels, roiSize);
  if (status != ippStsNoErr) return status;
  if (!ValidOrder(dstOrder, Channels, Channels)) return ippStsBadArgErr;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* p = pSrcDst + int64_t(y) * srcDstStep;
    for (int x = 0; x < roiSize.width; ++x, p += Channels) {
      // The pixel is saved whole first, because writing p[0] would destroy a value that a later
      // channel may still need.
      Ipp8u pixel[Channels];
      for (int c = 0; c < Channels; ++c) pixel[c] = p[c];
      for (int c = 0; c < Channels; ++c) p[c] = pixel[dstOrder[c]];
    }
  }
  return ippStsNoErr;
}

// The source region copied into the destination at (left, top), then the
// rest of the destination filled from the copy's nearest edge pixel.
template <int Channels>
IppStatus CopyThenReplicateBorder(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                  IppiSize dstRoiSize, int top, int left) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (srcRoiSize.width <= 0 || srcRoiSize.height <= 0 || top < 0 || left < 0 ||
      int64_t(dstRoiSize.width) < int64_t(srcRoiSize.width) + left ||
      int64_t(dstRoiSize.height) < int64_t(srcRoiSize.height) + top)
    return ippStsSizeErr;
  // Samples are single bytes here, so channels times width is the row length in bytes. The
  // destination step is held to the full bordered width.
  if (int64_t(srcStep) < Channels * int64_t(srcRoiSize.width) ||
      int64_t(dstStep) < Channels * int64_t(dstRoiSize.width))
    return ippStsStepErr;
  // Address of the region inside the destination: with three channels, top 1, left 2 and a step of
  // 64, it is 64 + 6 = 70 bytes in.
  Ipp8u* region = pDst + int64_t(top) * dstStep + Channels * int64_t(left);
  // memcpy requires that source and destination rows do not overlap, unlike the memmove in Copy.
  for (int y = 0; y < srcRoiSize.height; ++y)
    std::memcpy(region + int64_t(y) * dstStep, pSrc + int64_t(y) * srcStep, Channels * size_t(srcRoiSize.width));
  // The border pass reads the copied region in the destination, so it has to run after the copy
  // and uses the destination's step.
  return CopyReplicateBorder<Ipp8u, Channels>(region, dstStep, srcRoiSize, dstRoiSize, top, left);
}

}  // namespace

extern "C" {

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp8u, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp8u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp8u, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp16u, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp16u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_16u_C4R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp16u, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// The fourth byte of each destination pixel is kept, not copied.
IppStatus ippiCopy_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return CopyChannels<4, 4, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C3AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return CopyChannels<3, 4, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_P4C4R(const Ipp8u* const pSrc[4], int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Interleave<4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Interleave<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// The reverse of Interleave: byte c of each pixel goes to plane c. All three planes share one step
// and are checked before any is written.
IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep, IppiSize roiSize) {
  if (!pDst) return ippStsNullPtrErr;
  for (int c = 0; c < 3; ++c) {
    const IppStatus status = imageprims::CheckRegion(pSrc, srcStep, pDst[c], dstStep, roiSize.width, roiSize);
    if (status != ippStsNoErr) return status;
  }
  // The checks above were given the width of one plane; the interleaved source needs three bytes
  // per pixel.
  if (srcStep < int64_t(roiSize.width) * 3) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    for (int x = 0; x < roiSize.width; ++x)
      for (int c = 0; c < 3; ++c) pDst[c][int64_t(y) * dstStep + x] = s[3 * x + c];
  }
  return ippStsNoErr;
}
// roiSize describes the source, so the destination has roiSize.width rows of roiSize.height bytes.
// The sample at column 5 of row 2 lands at column 2 of row 5. Source and destination need separate
// memory, as samples are read while others are written.
IppStatus ippiTranspose_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcStep < roiSize.width || dstStep < roiSize.height) return ippStsStepErr;
  // Blocks of 32 x 32 keep both sides' rows in the cache.
  constexpr int kBlock = 32;
  for (int y0 = 0; y0 < roiSize.height; y0 += kBlock)
    for (int x0 = 0; x0 < roiSize.width; x0 += kBlock) {
      // Edge blocks are cut to the region: a width of 70 gives columns 0 to 31, 32 to 63 and 64 to
      // 69.
      const int y1 = std::min(y0 + kBlock, roiSize.height), x1 = std::min(x0 + kBlock, roiSize.width);
      for (int x = x0; x < x1; ++x) {
        Ipp8u* d = pDst + int64_t(x) * dstStep;
        for (int y = y0; y < y1; ++y) d[y] = pSrc[int64_t(y) * srcStep + x];
      }
    }
  return ippStsNoErr;
}
IppStatus ippiSwapChannels_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const int dstOrder[3]) {
  return SwapInPlace<3>(pSrcDst, srcDstStep, roiSize, dstOrder);
}
IppStatus ippiSwapChannels_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const int dstOrder[4]) {
  return SwapInPlace<4>(pSrcDst, srcDstStep, roiSize, dstOrder);
}
// Reorders the first three channels and leaves the destination's fourth byte as it was. The order
// has three entries, each from 0 to 2, so the fourth channel cannot be picked as a source.
IppStatus ippiSwapChannels_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                   const int dstOrder[3]) {
  const IppStatus status = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, int64_t(roiSize.width) * 4, roiSize);
  if (status != ippStsNoErr) return status;
  if (!ValidOrder(dstOrder, 3, 3)) return ippStsBadArgErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x, s += 4, d += 4) {
      // Saved before writing, so the reordering also works when pSrc and pDst are the same image.
      const Ipp8u pixel[3] = {s[0], s[1], s[2]};
      for (int c = 0; c < 3; ++c) d[c] = pixel[dstOrder[c]];
    }
  }
  return ippStsNoErr;
}
IppStatus ippiCopy_8u_C1MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<1>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}
IppStatus ippiCopy_8u_C3MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<3>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}
IppStatus ippiCopy_8u_C4MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<4>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}

// The in-place form passes pSrcDst both as second operand and as destination of the three-operand
// function.
IppStatus ippiXor_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiXor_8u_C1R(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp32f, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}

// pSrc is written through despite its const type: the border is filled in the memory around the
// region. srcDstStep is in bytes, and dstRoiSize is the size of the whole image, border included.
IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  return CopyReplicateBorder<Ipp32f, 1>(pSrc, srcDstStep, srcRoiSize, dstRoiSize, topBorderHeight, leftBorderWidth);
}

IppStatus ippiCopyReplicateBorder_8u_C1IR(const Ipp8u* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                          IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  return CopyReplicateBorder<Ipp8u, 1>(pSrc, srcDstStep, srcRoiSize, dstRoiSize, topBorderHeight, leftBorderWidth);
}

IppStatus ippiCopyReplicateBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight,
                                         int leftBorderWidth) {
  return CopyThenReplicateBorder<1>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                    leftBorderWidth);
}

IppStatus ippiCopyReplicateBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight,
                                         int leftBorderWidth) {
  return CopyThenReplicateBorder<3>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                    leftBorderWidth);
}

IppStatus ippiCopy_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return Copy<Ipp32f, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiCopyReplicateBorder_32f_C4IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  return CopyReplicateBorder<Ipp32f, 4>(pSrc, srcDstStep, srcRoiSize, dstRoiSize, topBorderHeight, leftBorderWidth);
}

}  // extern "C"
