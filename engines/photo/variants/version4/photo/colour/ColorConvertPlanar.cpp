// Interleaved BGRA32, BGR24 and BGRA64 pictures to and from three 8-bit
// planes (planar RGB, YUV 4:4:4, Lab, HSV), on the calling thread.
#include <cstring>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorPixels.h"
#include "photo/colour/ColorRows.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Converts pixels row by row, either straight between pixels and planes or by way of a packed
// three-byte image held in a Packed24. Lab and HSV take the packed route in both directions:
// PlanesThrough runs ToTriples, a primitive and Split, and PictureThrough runs Join, a primitive
// and FromTriples. The YUV converters build the packed image themselves and leave the formula to
// BGRToYCbCr or YCbCrToBGR, which choose it from the object's method setting. The other converters
// need no scratch image. Alpha read from a source is dropped, and four-channel pictures are
// written fully opaque.
inline namespace VX_PHOTO_NS {

using color_rows::EachPixel;
using color_rows::Rows;

namespace {

// Has to be asked before a Packed24 is built, because a negative width or height cast to uint64_t
// would become an enormous allocation size.
bool Empty(int width, int height) { return width <= 0 || height <= 0; }

// A BGR24 buffer of width x height, rows packed.
struct Packed24 {
  // Must stay declared ahead of block: members are initialised in declaration order, so data is
  // first set to null and then receives the address from block. In the other order the null would
  // overwrite the address.
  uint8_t* data = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> block;
  Packed24(int width, int height) : block(data, uint64_t(width) * 3 * height) {}
};

// Three planes sharing one step.
struct Planes {
  uint8_t* p[3];
  // Held in 64 bits so that step * y in At cannot overflow an int on large planes.
  int64_t step;
  uint8_t* At(int c, int y) const { return p[c] + step * y; }
};

// Interleaved triples into the planes (byte c of each into plane c), and
// back.
void Split(const uint8_t* triples, int width, int height, const Planes& planes) {
  // With width 2 a row is six bytes, and plane 1 gets bytes 1 and 4 of it. Triple rows have no
  // padding, while plane rows are planes.step apart.
  for (int y = 0; y < height; ++y) {
    const uint8_t* t = triples + int64_t(y) * 3 * width;
    for (int c = 0; c < 3; ++c) {
      uint8_t* d = planes.At(c, y);
      for (int x = 0; x < width; ++x) d[x] = t[3 * x + c];
    }
  }
}

void Join(const Planes& planes, int width, int height, uint8_t* triples) {
  for (int y = 0; y < height; ++y) {
    uint8_t* t = triples + int64_t(y) * 3 * width;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* s = planes.At(c, y);
      for (int x = 0; x < width; ++x) t[3 * x + c] = s[x];
    }
  }
}

// BGRA32 rows to BGR24 triples (reversed: red, green, blue).
template <typename Source>
void ToTriples(Source src, uint8_t* triples, int width, int height, bool reversed) {
  // Source may be a base with a step or a table of row pointers, so one body serves the plain and
  // the chunk converters. Byte 3, the alpha, is not copied.
  EachPixel<4, 3>(src, Rows(triples, 3 * width), width, 0, height, [reversed](const uint8_t* s, uint8_t* d) {
    d[0] = s[reversed ? 2 : 0];
    d[1] = s[1];
    d[2] = s[reversed ? 0 : 2];
  });
}

// Triples to BGRA32 with alpha 255 (reversed: the triples are red, green,
// blue).
void FromTriples(const uint8_t* triples, uint8_t* dst, int dstStep, int width, int height, bool reversed) {
  // Exchanging bytes 0 and 2 is its own inverse, so the same reversed flag that ToTriples took
  // restores the BGRA order here.
  EachPixel<3, 4>(Rows(triples, 3 * width), Rows(dst, dstStep), width, 0, height,
                  [reversed](const uint8_t* s, uint8_t* d) {
                    d[0] = s[reversed ? 2 : 0];
                    d[1] = s[1];
                    d[2] = s[reversed ? 0 : 2];
                    d[3] = 255;
                  });
}

// A primitive from one packed triple image to another.
using Primitive = IppStatus (*)(const Ipp8u*, int, Ipp8u*, int, IppiSize);

// Planes holds writable pointers, so const is cast away to let source planes use the same type.
// That holds only while the result goes to code that just reads, as Join does.
Planes ReadPlanes(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int step) {
  return Planes{{const_cast<uint8_t*>(p0), const_cast<uint8_t*>(p1), const_cast<uint8_t*>(p2)}, step};
}

// BGRA32 through `primitive` (its input in red, green, blue order when
// `reversed`) into the planes; both buffers are taken first.
void PlanesThrough(Primitive primitive, bool reversed, const uint8_t* src, int srcStep, const Planes& planes,
                   int width, int height) {
  if (Empty(width, height)) return;
  // Declared outside the inner block because Split still needs it after the primitive has run. For
  // 1000 x 500 pixels it takes 1,500,000 bytes.
  Packed24 out(width, height);
  {
    // Scoped to the inner block so that the input image is released before the planes are written,
    // and only one scratch image is left during Split.
    Packed24 in(width, height);
    ToTriples(Rows(src, srcStep), in.data, width, height, reversed);
    primitive(in.data, 3 * width, out.data, 3 * width, {width, height});
  }
  Split(out.data, width, height, planes);
}

// The planes through `primitive` into BGRA32 (its output in red, green,
// blue order when `reversed`), alpha 255.
void PictureThrough(Primitive primitive, bool reversed, const Planes& planes, uint8_t* dst, int dstStep, int width,
                    int height) {
  if (Empty(width, height)) return;
  Packed24 out(width, height);
  {
    Packed24 in(width, height);
    // The triples take the planes' order, so plane 0 becomes byte 0 of each triple. The callers
    // must therefore pass their planes in the channel order of the primitive.
    Join(planes, width, height, in.data);
    primitive(in.data, 3 * width, out.data, 3 * width, {width, height});
  }
  FromTriples(out.data, dst, dstStep, width, height, reversed);
}

// The high byte of a 16-bit sample, little-endian.
inline void SetHigh(uint16_t* sample, uint8_t v) { reinterpret_cast<uint8_t*>(sample)[1] = v; }

}  // namespace

void ColorConvert::ConvertPlanarRGBToBGRA32(uint8_t* dst, int dstStep, const uint8_t* blue, const uint8_t* green,
                                            const uint8_t* red, int width, int height, int planeStep, int) {
  for (int y = 0; y < height; ++y) {
    // Offsets are formed in 64 bits, and each row starts again from its own offset, so padding at
    // the end of plane or picture rows is skipped.
    const int64_t row = int64_t(y) * planeStep;
    uint8_t* d = dst + int64_t(y) * dstStep;
    for (int x = 0; x < width; ++x, d += 4) {
      d[0] = blue[row + x];
      d[1] = green[row + x];
      d[2] = red[row + x];
      d[3] = 255;
    }
  }
}

void ColorConvert::ConvertPlanarRGBToBGRA64(uint16_t* dst, int dstStep, const uint8_t* blue, const uint8_t* green,
                                            const uint8_t* red, int width, int height, int planeStep) {
  const auto out = Rows(dst, dstStep);
  for (int y = 0; y < height; ++y) {
    const int64_t row = int64_t(y) * planeStep;
    uint16_t* d = out(y);
    for (int x = 0; x < width; ++x, d += 4) {
      // Only the upper byte of the sample is written and the lower one keeps what dst held: 0x80
      // written over 0x0012 gives 0x8012.
      SetHigh(d, blue[row + x]);
      SetHigh(d + 1, green[row + x]);
      SetHigh(d + 2, red[row + x]);
      d[3] = 65535;
    }
  }
}

void ColorConvert::ConvertBGRA32ChunkToBGR24(const uint8_t* const* srcRows, uint8_t* dst, int dstStep, int width,
                                             int height) {
  // The source rows come from a table of pointers, so they need not lie at a fixed distance from
  // each other.
  EachPixel<4, 3>(Rows(srcRows), Rows(dst, dstStep), width, 0, height,
                  [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 3); });
}

void ColorConvert::ConvertBGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                        int height) {
  EachPixel<4, 3>(Rows(src, srcStep), Rows(dst, dstStep), width, 0, height, [](const uint16_t* s, uint8_t* d) {
    // Truncates and does not round: 0x80FF becomes 0x80. A byte stored by ConvertBGR24ToBGRA64
    // comes back exactly, since it sits in the upper half of the sample.
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(s[c] >> 8);
  });
}

void ColorConvert::ConvertBGR24ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                        int height) {
  EachPixel<3, 4>(Rows(src, srcStep), Rows(dst, dstStep), width, 0, height, [](const uint8_t* s, uint16_t* d) {
    for (int c = 0; c < 3; ++c) SetHigh(d + c, s[c]);
    d[3] = 65535;
  });
}

void ColorConvert::ConvertBGRA32ToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int planeStep,
                                         int, const uint8_t* src, int srcStep) {
  if (Empty(width, height)) return;
  Packed24 bgr(width, height);
  // Not reversed, because both formulas behind BGRToYCbCr read blue first.
  ToTriples(Rows(src, srcStep), bgr.data, width, height, false);
  // The order Y, Cb, Cr is fixed: BGRToYCbCr addresses the planes by index.
  uint8_t* const planes[3] = {Y, Cb, Cr};
  BGRToYCbCr(bgr.data, 3 * width, planes, planeStep, width, height);
}

void ColorConvert::ConvertBGRA32ChunkToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height,
                                              int planeStep, int, const uint8_t* const* srcRows) {
  if (Empty(width, height)) return;
  Packed24 bgr(width, height);
  // Differs from ConvertBGRA32ToYUV444 only in reading rows through the pointer table. Once the
  // triples are packed, both take the same path.
  ToTriples(Rows(srcRows), bgr.data, width, height, false);
  uint8_t* const planes[3] = {Y, Cb, Cr};
  BGRToYCbCr(bgr.data, 3 * width, planes, planeStep, width, height);
}

void ColorConvert::ConvertBGRA64ToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int planeStep,
                                         int, const uint16_t* src, int srcStep) {
  if (Empty(width, height)) return;
  Packed24 bgr(width, height);
  // The 16-bit samples go through LinearToSRGB on their way to 8 bits, unlike
  // ConvertBGRA64ToBGR24, which just takes the high byte. The YCbCr formula then works on encoded
  // values.
  EachPixel<4, 3>(Rows(src, srcStep), Rows(bgr.data, 3 * width), width, 0, height,
                  [](const uint16_t* s, uint8_t* d) { color_pixels::LinearToSRGB(s[0], s[1], s[2], d); });
  uint8_t* const planes[3] = {Y, Cb, Cr};
  BGRToYCbCr(bgr.data, 3 * width, planes, planeStep, width, height);
}

void ColorConvert::ConvertYUV444ToBGRA32(uint8_t* dst, int dstStep, const uint8_t* Y, const uint8_t* Cb,
                                         const uint8_t* Cr, int width, int height, int planeStep, int) {
  if (Empty(width, height)) return;
  Packed24 bgr(width, height);
  const uint8_t* const planes[3] = {Y, Cb, Cr};
  // Must use the same method setting as the forward conversion, since the two formulas weight the
  // channels differently and do not undo each other.
  YCbCrToBGR(planes, planeStep, bgr.data, 3 * width, width, height);
  FromTriples(bgr.data, dst, dstStep, width, height, false);
}

void ColorConvert::ConvertBGRA32ToPlanarLAB(uint8_t* L, uint8_t* a, uint8_t* b, int width, int height, int planeStep,
                                            int, const uint8_t* src, int srcStep) {
  // The primitive reads blue first, so the triples keep the picture's byte order.
  PlanesThrough(ippiBGRToLab_8u_C3R, false, src, srcStep, Planes{{L, a, b}, planeStep}, width, height);
}

void ColorConvert::ConvertPlanarLABToBGRA32(uint8_t* dst, int dstStep, const uint8_t* L, const uint8_t* a,
                                            const uint8_t* b, int width, int height, int planeStep, int) {
  PictureThrough(ippiLabToBGR_8u_C3R, false, ReadPlanes(L, a, b, planeStep), dst, dstStep, width, height);
}

void ColorConvert::ConvertBGRA32ToPlanarHSV(uint8_t* H, uint8_t* S, uint8_t* V, int width, int height, int planeStep,
                                            int, const uint8_t* src, int srcStep) {
  // This primitive reads red first, hence reversed is true. With false, red and blue would trade
  // places and the hue would come out wrong.
  PlanesThrough(ippiRGBToHSV_8u_C3R, true, src, srcStep, Planes{{H, S, V}, planeStep}, width, height);
}

void ColorConvert::ConvertPlanarHSVToBGRA32(uint8_t* dst, int dstStep, const uint8_t* H, const uint8_t* S,
                                            const uint8_t* V, int width, int height, int planeStep, int) {
  // The primitive writes red first, so reversed makes FromTriples put blue back into byte 0.
  PictureThrough(ippiHSVToRGB_8u_C3R, true, ReadPlanes(H, S, V, planeStep), dst, dstStep, width, height);
}

void ColorConvert::ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height,
                                                       int srcStep, int dstStep) {
  // Must come before the pixel loop, whose SRGBToLinear16 calls depend on the tables.
  FillTables();  // a class call: no construction need have filled them
  EachPixel<3, 4>(Rows(src, srcStep), Rows(dst, dstStep), width, 0, height, [](const uint8_t* s, uint16_t* d) {
    color_pixels::SRGBToLinear16(s[0], s[1], s[2], d);
    d[3] = 65535;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
