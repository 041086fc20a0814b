// The engine's converter between pixel layouts and colour encodings.
//
// Layouts. BGRA32: bytes blue, green, red, alpha. BGR24: blue, green, red.
// BGRA64: four 16-bit channels blue, green, red, alpha, little-endian, so a
// channel's high byte is its second byte; BGRA64 strides are bytes and an
// odd one is taken one lower. "Chunk" forms take one pointer per row in
// place of a base and a stride. Planar images are one 8- or 16-bit plane
// per channel, all with one stride.
//
// Encodings. sRGB bytes; linear ProPhoto RGB on 0 ... 65535; ProPhoto gamma
// (exponent 1/1.8 with a linear toe of slope 16). Alpha is never
// premultiplied; each operation says what it writes there.
//
// Every curve is a table read (ColorTables.h) and every colour matrix a
// fixed-point integer sum, so no conversion evaluates a power per pixel.
// Conversions check neither pointers nor sizes: their callers are the
// engine's own code and pass images of the stated layouts. A width or height
// of 0 or less converts nothing.
//
// Threads. One work record and one shell per suggested thread are made at
// construction; a multi-threaded operation runs its job on the first "used
// thread number" of them (ColorConvertJobs.h) and returns when every row is
// done. One thread uses an object at a time; any number of objects may
// convert at once.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/colour/ColorConvertJobs.h"
#include "photo/colour/ColorTables.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// An engine whose settings declare kOwnColorConverter has a converter class
// of its own under this name; none of its sources may see this one.
namespace color_setting_defaults {
inline constexpr bool kOwnColorConverter = false;
}  // namespace color_setting_defaults
namespace settings {
using namespace color_setting_defaults;
}  // namespace settings
static_assert(!settings::kOwnColorConverter, "this engine carries its own ColorConvert (variants/version4/photo/colour/ColorConvert.h)");

class ColorConvert : public ColorTables {
 public:
  // Fills the tables (once per process) and makes the work records and
  // shells for the engine's suggested thread number; no thread runs yet.
  // Throws std::bad_alloc.
  ColorConvert();
  ~ColorConvert();
  ColorConvert(const ColorConvert&) = delete;
  ColorConvert& operator=(const ColorConvert&) = delete;

  // Makes the records and shells again for the current suggested thread
  // number and uses them all; the new shells have no pool until the next
  // SetThreadPool. Throws std::bad_alloc (the object then keeps its old
  // records and shells).
  ColorConvert* InitialThread();
  // Not owned. Until a pool is set each shell runs on a private worker that
  // it makes at its first job and keeps.
  void SetThreadPool(PThreadPool* pool);
  // Later jobs use the first n records and shells; n is kept within 1 and
  // the number of shells made.
  void SetUsedThreadNumber(int n);
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }
  int32_t GetThreadNumber() const { return m_nThreadNumber; }

  // The worker: runs the owner's current job on the record's share of the
  // rows. Null, or a job kind outside 1 ... 14, does nothing.
  static void* ColorConvertMultiCore(void* param);

  // ---- layout conversions (calling thread; 8-bit planes) ----

  // Plane c takes channel c (blue, green, red); alpha is dropped.
  void ConvertBGRA32ToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                int planeStride, int unused, const uint8_t* src, int srcStride);
  void ConvertBGRA32ChunkToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                     int planeStride, int unused, const uint8_t* const* srcRows);
  // Plane c takes the high byte of channel c.
  void ConvertBGRA64ToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                int planeStride, const uint16_t* src, int srcStride);
  void ConvertBGRA64ChunkToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                     int planeStride, const uint16_t* const* srcRows);
  // Where the mask byte is not 0, channels 0 to 2 take the planes; alpha and
  // unmasked pixels stay.
  void ConvertPlanarRGBToBGRA32WithMask(uint8_t* dst, int dstStride, const uint8_t* mask, int maskStride,
                                        const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int width,
                                        int height, int planeStride);
  void ConvertPlanarRGBToBGRA32ChunkWithMask(uint8_t* const* dstRows, const uint8_t* mask, int maskStride,
                                             const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                                             int width, int height, int planeStride);
  // Where the mask byte is not 0, the high bytes of channels 0 to 2 take the
  // planes; their low bytes, alpha and unmasked pixels stay.
  void ConvertPlanarRGBToBGRA64WithMask(uint16_t* dst, int dstStride, const uint8_t* mask, int maskStride,
                                        const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int width,
                                        int height, int planeStride);
  void ConvertPlanarRGBToBGRA64ChunkWithMask(uint16_t* const* dstRows, const uint8_t* mask, int maskStride,
                                             const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                                             int width, int height, int planeStride);
  // Every channel, alpha too, becomes its high byte.
  void ConvertBGRA64ToBGRA32(const uint16_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height);
  // Every byte, alpha too, goes into the high byte of its 16-bit channel;
  // the low bytes are not written.
  void ConvertBGRA32ToBGRA64(const uint8_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height);
  static void ConvertBGRA32ToBGR24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                   int height);
  // Alpha 255.
  static void ConvertBGR24ToBGRA32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                   int height);

  // ---- sRGB and linear ProPhoto ----

  // The 16-bit matrix; alpha x 257.
  void ConvertSRGBBGRA32ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height, int srcStride,
                                            int dstStride);
  // The 16-bit matrix; alpha 65535. With `flip`, destination row r comes
  // from source row height - 1 - r.
  void ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height, int srcStride,
                                           int dstStride, bool flip);
  // The 12-bit matrix into planes blue, green, red (plane stride in bytes);
  // alpha is dropped. Job 9 when height is at least the used thread number.
  void ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(const uint8_t* src, uint16_t* const planes[3], int width, int height,
                                                  int srcStride, int planeStride);
  // Rows first <= r < end of the above; `src` is row 0.
  void ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(const uint8_t* src, uint16_t* const planes[3], int width,
                                                     int unused, int srcStride, int planeStride, int first, int end);
  // The inverse matrix and SRGBGammaEncodeTable; alpha dropped, or its high
  // byte in the BGRA32 form.
  void ConvertProPhotoRGBBGRA64ToSRGBBGR24(const uint16_t* src, uint8_t* dst, int width, int height, int srcStride,
                                           int dstStride);
  void ConvertProPhotoRGBBGRA64ToSRGBBGRA32(const uint16_t* src, uint8_t* dst, int width, int height, int srcStride,
                                            int dstStride);
  // ProPhoto gamma planes (stride in elements), decoded at index
  // rint(v x (2 - 2^-16)), then as ConvertProPhotoRGBBGRA64ToSRGBBGR24 into
  // 8-bit planes (stride in bytes).
  void ConvertProPhotoRGBPlanarToSRGBPlanar(const uint16_t* srcBlue, const uint16_t* srcGreen, const uint16_t* srcRed,
                                            uint8_t* dstBlue, uint8_t* dstGreen, uint8_t* dstRed, int width, int height,
                                            int srcStride, int dstStride);
  // One sRGB colour to ProPhoto gamma values 0 ... 65535, through the 16-bit
  // matrix.
  static void ConvertSRGBToProPhotoRGB(int red, int green, int blue, int& redOut, int& greenOut, int& blueOut);

  // ---- ProPhoto gamma ----

  // Channels 0 to 2 encoded to 16 bits; alpha copied.
  void EncodeProPhotoRGBGamma(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height);
  // Channels 0 to 2 decoded; alpha copied. Jobs 11 and 12 when height is at
  // least the used thread number.
  void DecodeProPhotoRGBGamma(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height);
  void DecodeProPhotoRGBGammaChunk(const uint16_t* const* srcRows, uint16_t* const* dstRows, int width, int height);
  void DecodeProPhotoRGBGammaRow(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int first,
                                 int end);
  void DecodeProPhotoRGBGammaRowChunk(const uint16_t* const* srcRows, uint16_t* const* dstRows, int width, int first,
                                      int end);
  // Channels 0 to 2 encoded to 8 bits; alpha its high byte.
  void EncodeProPhotoRGBGammaToBGRA32(const uint16_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                      int height);
  // Channels 0 to 2 of gamma bytes decoded; alpha 65535.
  void DecodeProPhotoRGBGammaFromBGRA32(const uint8_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                        int height);
  // In place on three 16-bit planes (stride in bytes). Job 10 when height is
  // at least the used thread number.
  void EncodeProPhotoRGBPlanarGamma(uint16_t* const planes[3], int width, int height, int planeStride);
  void EncodeProPhotoRGBPlanarGammaRow(uint16_t* const planes[3], int width, int planeStride, int first, int end);
  // One value: linear 0 ... 65535 to gamma 0 ... 65535, and back.
  int EncodeProPhotoRGBGamma(int value) const;
  int DecodeProPhotoRGBGamma(int value) const;
  // A linear value in units of 1/65535, -70000 ... 139999, to sRGB with 1.0
  // at 256.
  int EncodeSRGBGamma(int value) const;

  // ---- YV12 ----

  // Padded full-range YV12 of a BGRA32 picture (its fourth byte ignored):
  // Y of PW x PH bytes (stride PW), then V (Cr) and U (Cb) of PW/2 x PH/2
  // (stride PW/2), chroma the rounded means of 2 x 2 blocks; padding columns
  // and rows repeat the last ones. Works in strips of two rows with buffers
  // from engutil::g_memory_manager; throws std::bad_alloc. Width and height at least
  // 1, PW and PH multiples of 16 not below them, the destination
  // PW x PH x 3 / 2 bytes.
  void ConvertBGRToYV12(uint8_t* dst, int width, int height, int paddedWidth, int paddedHeight, const uint8_t* src,
                        int srcStride);

  // ---- the engine's YCC planes ----
  // From ProPhoto gamma values scaled to 0 ... 16383.5 (b, g, r): Y = g + r,
  // Cb = b - (g + r) / 2 + 16384, Cr = r - g + 16384, each rounded and kept
  // within 0 ... 32767. YCC strides count elements. Each body converts rows
  // index, index + count, ... (a count below 1 converts nothing); its
  // MultiThread form is that body on every used worker.

  void ConvertProPhotoRGBBGRA64ToYCC(const uint16_t* src, int16_t* Y, int16_t* Cb, int16_t* Cr, int width, int height,
                                     int srcStride, int yccStride, int index, int count);
  void ConvertProPhotoRGBBGRA64ChunkToYCC(const uint16_t* const* srcRows, int16_t* Y, int16_t* Cb, int16_t* Cr,
                                          int width, int height, int yccStride, int index, int count);
  // Cb and Cr only.
  void ConvertProPhotoRGBBGRA64ToYCCChroma(const uint16_t* src, int16_t* Cb, int16_t* Cr, int width, int height,
                                           int srcStride, int yccStride, int index, int count);
  void ConvertProPhotoRGBBGRA64ChunkToYCCChroma(const uint16_t* const* srcRows, int16_t* Cb, int16_t* Cr, int width,
                                                int height, int yccStride, int index, int count);
  // Through ProPhotoRGBGammaDecodeTableMerge; alpha 65535.
  void ConvertYCCToProPhotoRGBBGRA64(const int16_t* Y, const int16_t* Cb, const int16_t* Cr, uint16_t* dst, int width,
                                     int height, int yccStride, int dstStride, int index, int count);
  void ConvertProPhotoRGBBGRA64ToYCCMultiThread(const uint16_t* src, int16_t* Y, int16_t* Cb, int16_t* Cr, int width,
                                                int height, int srcStride, int yccStride);
  void ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(const uint16_t* const* srcRows, int16_t* Y, int16_t* Cb,
                                                     int16_t* Cr, int width, int height, int yccStride);
  void ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(const uint16_t* src, int16_t* Cb, int16_t* Cr, int width,
                                                      int height, int srcStride, int yccStride);
  void ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(const uint16_t* const* srcRows, int16_t* Cb, int16_t* Cr,
                                                           int width, int height, int yccStride);
  void ConvertYCCToProPhotoRGBBGRA64MultiThread(const int16_t* Y, const int16_t* Cb, const int16_t* Cr, uint16_t* dst,
                                                int width, int height, int yccStride, int dstStride);

  // ---- HSL and HSV float planes ----
  // Hue in sixths of the circle (0 red, 2 green, 4 blue), saturation and
  // lightness (or value) 0 ... 100; float plane strides in bytes. `gamma`:
  // the BGRA64 channels are taken through the ProPhoto curve (and back),
  // else as linear values / 65535. Bodies take (index, count) as above; the
  // inverses do not write alpha.

  void ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(const uint16_t* src, int srcStride, float* H, float* S, float* L,
                                                int planeStride, int width, int height, bool gamma, int index,
                                                int count);
  // The gamma form reads the decode table at clamp(x, 0, 1) x 131071
  // truncated for the pixels of a row taken four at a time, and at
  // clamp(rint(x x 131071), 0, 131071) for the last width mod 4.
  void ConvertPlanarHSLFloatToProPhotoRGBBGRA64(const float* H, const float* S, const float* L, int planeStride,
                                                uint16_t* dst, int dstStride, int width, int height, bool gamma,
                                                int index, int count);
  // The lightness plane only.
  void ConvertProPhotoRGBBGRA64ToHSLsLFloat(const uint16_t* src, int srcStride, float* L, int planeStride, int width,
                                            int height, bool gamma, int index, int count);
  void ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(const uint16_t* src, int srcStride, float* H, float* S,
                                                           float* L, int planeStride, int width, int height,
                                                           bool gamma);
  void ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(const float* H, const float* S, const float* L,
                                                           int planeStride, uint16_t* dst, int dstStride, int width,
                                                           int height, bool gamma);
  void ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(const uint16_t* src, int srcStride, float* L, int planeStride,
                                                       int width, int height, bool gamma);
  // Float planes red, green, blue on 0 ... 1; with `gamma` each value is
  // first raised to 0.5555556.
  void ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat(const float* red, const float* green, const float* blue,
                                                     int srcStride, float* H, float* S, float* L, int dstStride,
                                                     int width, int height, bool gamma, int index, int count);
  // sRGB RGBA32 through linear ProPhoto (16-bit matrix) and the ProPhoto
  // curve, and back through the decode table, the inverse matrix and the
  // sRGB curve.
  void ConvertSRGBRGBA32ToProPhtoRGBToHSLsLFloat(const uint8_t* src, int srcStride, float* L, int planeStride,
                                                 int width, int height, int index, int count);
  void ConvertSRGBRGBA32ToProPhotoRGBToPlanarHSLFloat(const uint8_t* src, int srcStride, float* H, float* S, float* L,
                                                      int planeStride, int width, int height, int index, int count);
  void ConvertPlanarHSLFloatToProPhotoRGBToSRGBRGBA32(const float* H, const float* S, const float* L, int planeStride,
                                                      uint8_t* dst, int dstStride, int width, int height, int index,
                                                      int count);
  // sRGB BGRA32 bytes / 255, no curve; back as rint(255 x component).
  void ConvertSRGBBGRA32ToPlanarHSLFloat(const uint8_t* src, int srcStride, float* H, float* S, float* L,
                                         int planeStride, int width, int height, int index, int count);
  void ConvertPlanarHSLFloatToSRGBBGRA32(const float* H, const float* S, const float* L, int planeStride, uint8_t* dst,
                                         int dstStride, int width, int height, int index, int count);
  // HSV of the sRGB bytes: the pixels of a row taken four at a time divide
  // by the processor's reciprocal estimate, the last width mod 4 exactly.
  void ConvertSRGBBGRA32ToPlanarHSVFloat(const uint8_t* src, int srcStride, float* H, float* S, float* V,
                                         int planeStride, int width, int height, int index, int count);
  void ConvertPlanarHSVFloatToSRGBBGRA32(const float* H, const float* S, const float* V, int planeStride, uint8_t* dst,
                                         int dstStride, int width, int height, int index, int count);
  void ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(const uint8_t* src, int srcStride, float* H, float* S, float* V,
                                                    int planeStride, int width, int height);
  void ConvertPlanarHSVFloatToSRGBBGRA32MultiThread(const float* H, const float* S, const float* V, int planeStride,
                                                    uint8_t* dst, int dstStride, int width, int height);

  // ---- 8-bit planes, no colour change ----

  // Repeats column width - 1 of rows 0 ... height - 1 up to the stride, then
  // row height - 1 (all stride bytes) down to paddedHeight.
  static void PadBuffer(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int stride, int height,
                        int paddedHeight);
  // Output row k, byte j: (a + b + c + d + 2) >> 2 over source rows 2k,
  // 2k + 1 and columns 2j, 2j + 1, for 2k < height, in groups of 16 source
  // bytes up to width rounded up to 16. The caller gives an even height and
  // source rows aligned to 16 and readable up to that rounded width.
  static void BilinearDownscaleToHalf(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride,
                                      int dstStride);
  // The plain form, byte for byte the same.
  static void BilinearDownscaleToHalf_c(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride,
                                        int dstStride);

 private:
  // Runs job `kind` on the used workers: each record takes the picture's
  // size and what `fill` writes into it, then every shell is started and
  // each waited for in order. A row-block job on fewer rows than workers runs
  // on the calling thread instead. A turn that did not run (its pool refused
  // it) is run on the calling thread, so that the output is always complete.
  template <typename Fill>
  void RunJob(ColorConvertJob kind, int width, int height, Fill&& fill) {
    const int32_t n = m_nUsedThreadNumber;
    m_nJobKind = kind;
    const bool onCaller = ColorConvertJobs::IsBlockJob(kind) && height < n;
    for (int32_t i = 0; i < (onCaller ? 1 : n); ++i) {
      m_pThreadParam[i].nWidth = width;
      m_pThreadParam[i].nHeight = height;
      fill(m_pThreadParam[i]);
    }
    if (onCaller) {
      ColorConvertJobs::Run(kind, m_pThreadParam[0], 1);
      return;
    }
    for (int32_t i = 0; i < n; ++i) m_pThreadShell[i].SignalBegin();
    // The bodies throw nothing, so a turn that failed never ran.
    for (int32_t i = 0; i < n; ++i)
      if (m_pThreadShell[i].WaitComplete(-1) != 0) ColorConvertJobs::Run(kind, m_pThreadParam[i], n);
  }

  void MakeWorkers(int32_t count);

  float m_fDecodeScale = 0;  // 131071, the decode table's last index
  ColorConvertJob m_nJobKind = ColorConvertJob{0};
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;  // records and shells made
  std::unique_ptr<ColorConvertThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first, the last shell first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
