// The version-4 engine's colour converter: the padded YV12 picture of its
// first-generation denoiser, both ways, with the YCbCr formulas and the
// ProPhoto chains it goes through.
//
// Pictures. DENOISE_PIXEL_BGRA32: bytes blue, green, red, alpha in sRGB.
// DENOISE_PIXEL_BGRA64: four 16-bit channels blue, green, red, alpha, linear
// light on ProPhoto primaries, 65535 being 1.0. No conversion reads alpha;
// every reverse conversion writes it full (255 or 65535). Steps are bytes.
//
// YV12 picture of W x H (W a multiple of 16, H even, both at least the
// picture's size): Y of W x H bytes (step W), then V (Cr) at W·H and U (Cb)
// at 5·W·H/4, each W/2 x H/2 (step W/2). Columns and rows beyond the picture
// repeat its last ones, at full resolution before the 2 x 2 averaging.
//
// Bodies. The forward and reverse conversions take a worker index i and a
// count N and handle the bands i, i + N, ... of two rows (a picture of one
// or two rows is one band); workers write disjoint rows. Scratch comes from
// engutil::g_memory_manager, all of it before the first band; failure throws
// std::bad_alloc. Arguments are not checked: the callers keep the limits
// above. An unsupported pixel format converts and writes nothing.
//
// Every curve is a table read: the tables are the process's, filled once
// by the first construction.
//
// Workers. Construction makes one record and one shell per suggested thread
// (engutil::g_cpu_count); a posting operation (the MultiThread forms) stores its job,
// writes every record, starts every shell and returns when all are done.
// Shells run on the pool given to SetThreadPool, or each on a one-thread
// pool of its own. A body that runs out of memory on a worker marks its
// shell; the poster, once every shell is done, throws std::bad_alloc on its
// own thread. One posting at a time per object; objects are independent.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ImagePrimitives.h"
#include "photo/colour/ColorTables.h"
#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The pixel formats and YCbCr formulas of the denoise records
// (DenoiseRecordsV4.h), under the names this converter uses.
inline constexpr DenoisePixelFormat DENOISE_PIXEL_BGRA32 = DENOISE_PIXEL_FORMAT_SRGB_BGRA32;
inline constexpr DenoisePixelFormat DENOISE_PIXEL_BGRA64 = DENOISE_PIXEL_FORMAT_PROPHOTO_BGRA64;
// Only the value 1 (DENOISE_YCBCR_MODIFIED) selects the modified formula;
// 8-bit pictures only.
inline constexpr DenoiseYCbCrConversionMethod DENOISE_YCBCR_STANDARD = DENOISE_YCBCR_JPEG;

// 4, like any value outside these, names no job.
enum ColorConvertJobType : int32_t {
  COLOR_CONVERT_JOB_BGR_TO_YV12 = 1,
  COLOR_CONVERT_JOB_BGR_CHUNK_TO_YV12 = 2,
  COLOR_CONVERT_JOB_YV12_TO_RGB = 3,
  COLOR_CONVERT_JOB_PROPHOTO_TO_HSL = 5,
  COLOR_CONVERT_JOB_HSL_TO_PROPHOTO = 6,
  COLOR_CONVERT_JOB_PROPHOTO_TO_HSL_LIGHTNESS = 7,
};

class ColorConvert;

// One worker's arguments. Index and owner are set when the workers are
// made; a posting writes the rest, the same into every record.
struct ColorConvertThreadParam {
  int32_t nIndex = 0;
  ColorConvert* pOwner = nullptr;
  int32_t nWidth = 0, nHeight = 0;            // jobs 1, 2, 5, 6, 7
  int32_t nYV12Width = 0, nYV12Height = 0;    // 1, 2
  uint8_t* pYV12 = nullptr;                   // 1, 2
  const uint8_t* pSrc = nullptr;              // 1
  const uint8_t* const* ppSrcRows = nullptr;  // 2
  int32_t nSrcStep = 0;                       // 1
  DenoisePixelFormat format = DENOISE_PIXEL_BGRA32;  // 1, 2, 3
  int32_t nReverseYV12Width = 0, nReverseYV12Height = 0, nDstStep = 0;  // 3
  const uint8_t* pSrcYV12 = nullptr;          // 3
  uint8_t* pDst = nullptr;                    // 3
  IppiRect rect{0, 0, 0, 0};                  // 3
  uint16_t* pProPhoto = nullptr;              // 5, 6, 7 (read by 5 and 7)
  int32_t nProPhotoStep = 0;                  // 5, 6, 7
  float* pPlanes[3] = {nullptr, nullptr, nullptr};  // 5, 6; 7 the third
  int32_t nPlaneStep = 0;                     // 5, 6, 7
  bool bFlag = false;                         // 5, 6, 7
};

class ColorConvert : public ColorTables {
 public:
  // This version's own tables, which hide the shared ones of the same name
  // (the sRGB tables of 256 and 210000 entries are the shared ones).
  // sRGB decoding of encoded values in units of 1/32768:
  // rint(16383·D((i - 32768) / 32768)), D odd.
  static constexpr int32_t kSRGBDecodeShortOffset = 32768;
  static int16_t SRGBGammaDecodeTableShort[65536];
  // The ProPhoto curve in single precision: v = i / 65535, 16·v below
  // 0.001953, else v^0.5555556.
  static float ProPhotoRGBGammaEncodeTable[65536];
  // Its inverse at a = i / 131071 (single precision): a·0.0625 below
  // 0.031248, else a^1.8, as rint(65535·r).
  static uint16_t ProPhotoRGBGammaDecodeTable[kProPhotoDecodeEntries];

  // One record and one shell per suggested thread (no thread runs yet),
  // then the tables (once per process). The method is standard, no pool is
  // set. Throws std::bad_alloc.
  ColorConvert();
  ~ColorConvert();
  ColorConvert(const ColorConvert&) = delete;
  ColorConvert& operator=(const ColorConvert&) = delete;

  // Fills the shared tables and this version's, the first time only.
  static void FillTables();

  void SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod method) { m_ycbcr_method = method; }
  DenoiseYCbCrConversionMethod GetYCbCrMethod() const { return m_ycbcr_method; }

  // ---- workers ----

  // Not owned; handed to every shell. It must outlive the last job.
  void SetThreadPool(PThreadPool* pool);
  // Makes the workers when there are none; a constructed object has them.
  void InitialThread();
  int32_t GetThreadNumber() const { return m_thread_number; }
  ColorConvertJobType GetJobType() const { return m_job_type; }
  // Stores `kind` and runs it on every worker with the records as they are;
  // a kind that names no job completes at once. Throws std::bad_alloc when
  // a worker ran out of memory.
  void PostJob(ColorConvertJobType kind);
  // The worker body: the owner's current job on the record's share.
  static void* ColorConvertMultiCore(void* param);

  void ConvertBGRToYV12MultiThread(uint8_t* yv12, int width, int height, int W, int H, const uint8_t* src,
                                   int srcStep, DenoisePixelFormat format);
  void ConvertBGRChunkToYV12MultiThread(uint8_t* yv12, int width, int height, int W, int H,
                                        const uint8_t* const* srcRows, DenoisePixelFormat format);
  void ConvertYV12ToRGBMultiThread(const uint8_t* yv12, int W, int H, IppiRect rect, uint8_t* dst, int dstStep,
                                   DenoisePixelFormat format);
  // HSL float planes of ProPhoto BGRA64 (color/ColorHSLRows.h, on this
  // version's tables): hue in sixths, saturation and lightness 0 ... 100,
  // the channels through ProPhotoRGBGammaEncodeTable with `gamma`, else
  // v / 65535; plane steps in bytes; each body takes rows index,
  // index + count, ... Jobs 5, 6 and 7 post them.
  void ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(const uint16_t* src, int srcStep, float* H, float* S, float* L,
                                                int planeStep, int width, int height, bool gamma, int index,
                                                int count) const;
  // Alpha is not written.
  void ConvertPlanarHSLFloatToProPhotoRGBBGRA64(const float* H, const float* S, const float* L, int planeStep,
                                                uint16_t* dst, int dstStep, int width, int height, bool gamma,
                                                int index, int count) const;
  // L = 50·(max + min) of the three fractions only.
  void ConvertProPhotoRGBBGRA64ToHSLsLFloatRows(const uint16_t* src, int srcStep, float* L, int planeStep, int width,
                                                int height, bool gamma, int index, int count) const;
  void ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(const uint16_t* src, int srcStep, float* H, float* S,
                                                           float* L, int planeStep, int width, int height,
                                                           bool gamma);
  void ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(const float* H, const float* S, const float* L,
                                                           int planeStep, uint16_t* dst, int dstStep, int width,
                                                           int height, bool gamma);
  void ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(const uint16_t* src, int srcStep, float* L, int planeStep,
                                                       int width, int height, bool gamma);

  // The ProPhoto decode table at rint(v · 131071 / 65535) of a 16-bit value.
  int DecodeProPhotoRGBGamma(int value) const;

  // ---- forward: picture to YV12 ----

  void ConvertBGRToYV12(uint8_t* yv12, int width, int height, int W, int H, const uint8_t* src, int srcStep,
                        DenoisePixelFormat format, int index, int count);
  void ConvertBGRChunkToYV12(uint8_t* yv12, int width, int height, int W, int H, const uint8_t* const* srcRows,
                             DenoisePixelFormat format, int index, int count);

  // ---- reverse: YV12 to a rectangle of the picture ----
  // The destination addresses the rectangle's top-left pixel.

  // Luma and 2x upsampled chroma from the YV12 picture. The bands are widened
  // to even bounds, so the output equals converting the whole picture and
  // cropping.
  void ConvertYV12ToRGB(const uint8_t* yv12, int W, int H, IppiRect rect, uint8_t* dst, int dstStep,
                        DenoisePixelFormat format, int index, int count);
  // One band of the above: `band` (even bounds, two rows) goes through the
  // buffers (step bufStep, two rows each; bgr 3·output.width a row), and
  // `output`, inside it, is written to dst (its first row).
  void ConvertYV12ToRGBCrop(const uint8_t* yv12, int W, int H, IppiRect band, uint8_t* dst, int dstStep,
                            IppiRect output, DenoisePixelFormat format, uint8_t* Ybuf, uint8_t* Cbbuf, uint8_t* Crbuf,
                            int bufStep, uint8_t* bgr);
  // Luma from the YV12 picture, chroma converted again at full resolution
  // from the source (in the YV12 picture's coordinates).
  void ConvertToRGBUnprocessUV(const uint8_t* yv12, const uint8_t* src, int srcStep, int W, int H, IppiRect rect,
                               uint8_t* dst, int dstStep, DenoisePixelFormat format, int index, int count);
  void ConvertChunkToRGBUnprocessUV(const uint8_t* yv12, const uint8_t* const* srcRows, int W, int H, IppiRect rect,
                                    uint8_t* dst, int dstStep, DenoisePixelFormat format, int index, int count);

  // ---- ProPhoto chains (8-bit sRGB YCbCr on 1.0 = 256, full range) ----

  // Linear ProPhoto BGRA64 to YCbCr planes sharing dstStep.
  void ConvertProPhotoRGBBGRA64ToSRGBToYCbCr(const uint16_t* src, uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width,
                                             int height, int srcStep, int dstStep);
  void ConvertProPhotoRGBBGRA64ChunkToSRGBToYCbCr(const uint16_t* const* srcRows, uint8_t* Y, uint8_t* Cb,
                                                  uint8_t* Cr, int width, int height, int dstStep);
  // And back, alpha 65535.
  void ConvertYCbCrToSRGBToProPhotoRGBBGRA64(const uint8_t* Y, const uint8_t* Cb, const uint8_t* Cr, uint16_t* dst,
                                             int width, int height, int srcStep, int dstStep);

  // ---- the modified YCbCr of 8-bit BGR, exact integers ----
  //   Y  = min((43690 G + 21846 R + 32768) >> 16, 255)
  //   Cb = min(((32768 B - 21845 G - 10923 R + 32768) >> 16) + 128, 255)
  //   Cr = (((R - G) 27307 + 32768) >> 16) + 128
  // and back, each quotient truncated and each result kept in 0 ... 255:
  //   B = Y + 2 Cb - 256, G = (10 Y - 8 Cr + 1024) / 10,
  //   R = (10 Y + 16 Cr - 2048) / 10.

  static void ModifiedBGRToYCbCr(const uint8_t* src, int srcStep, uint8_t* const dst[3], int dstStep, int width,
                                 int height);
  static void ModifiedYCbCrToBGR(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep, int width,
                                 int height);

  // ---- planar conversions (calling thread) ----
  // Planar RGB is three 8-bit planes blue, green, red sharing one step.
  // 8-bit values go into the high byte of a 16-bit sample, whose low byte
  // stays; 16-bit to 8-bit takes the high byte. Alpha written is 255 or
  // 65535. Temporary buffers (engutil::g_memory_manager) are all taken before the
  // destination is written, so a failure (std::bad_alloc) leaves it as it
  // was. A width or height of 0 or less writes nothing. `unused` arguments
  // are ignored.

  static void ConvertPlanarRGBToBGRA32(uint8_t* dst, int dstStep, const uint8_t* blue, const uint8_t* green,
                                       const uint8_t* red, int width, int height, int planeStep, int unused);
  static void ConvertPlanarRGBToBGRA64(uint16_t* dst, int dstStep, const uint8_t* blue, const uint8_t* green,
                                       const uint8_t* red, int width, int height, int planeStep);
  static void ConvertBGRA32ChunkToBGR24(const uint8_t* const* srcRows, uint8_t* dst, int dstStep, int width,
                                        int height);
  static void ConvertBGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height);
  static void ConvertBGR24ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                   int height);
  // YUV 4:4:4 by the object's method: the modified formula, or the JPEG one.
  void ConvertBGRA32ToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int planeStep, int unused,
                             const uint8_t* src, int srcStep);
  void ConvertBGRA32ChunkToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int planeStep,
                                  int unused, const uint8_t* const* srcRows);
  // Linear ProPhoto BGRA64 to sRGB bytes (the inverse matrix and
  // SRGBGammaEncodeTable), then as ConvertBGRA32ToYUV444.
  void ConvertBGRA64ToYUV444(uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int planeStep, int unused,
                             const uint16_t* src, int srcStep);
  void ConvertYUV444ToBGRA32(uint8_t* dst, int dstStep, const uint8_t* Y, const uint8_t* Cb, const uint8_t* Cr,
                             int width, int height, int planeStep, int unused);
  // Through ippiBGRToLab_8u_C3R / ippiLabToBGR_8u_C3R (ImagePrimitives.h).
  static void ConvertBGRA32ToPlanarLAB(uint8_t* L, uint8_t* a, uint8_t* b, int width, int height, int planeStep,
                                       int unused, const uint8_t* src, int srcStep);
  static void ConvertPlanarLABToBGRA32(uint8_t* dst, int dstStep, const uint8_t* L, const uint8_t* a,
                                       const uint8_t* b, int width, int height, int planeStep, int unused);
  // Through ippiRGBToHSV_8u_C3R / ippiHSVToRGB_8u_C3R.
  static void ConvertBGRA32ToPlanarHSV(uint8_t* H, uint8_t* S, uint8_t* V, int width, int height, int planeStep,
                                       int unused, const uint8_t* src, int srcStep);
  static void ConvertPlanarHSVToBGRA32(uint8_t* dst, int dstStep, const uint8_t* H, const uint8_t* S,
                                       const uint8_t* V, int width, int height, int planeStep, int unused);
  // sRGB bytes through SRGBGammaDecodeTable and the 16-bit matrix to linear
  // ProPhoto (white 65532), alpha 65535; the destination step is taken even.
  static void ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height,
                                                  int srcStep, int dstStep);

  // ---- 2x upsampling of an 8-bit plane region {x, y, w, h} ----
  // Each output takes 9/16, 3/16, 3/16 and 1/16 of the four nearest samples,
  // rounded once; the plane's edges repeat. The output (2w x 2h, at the
  // destination's origin) equals that region of a whole-plane upsampling.

  // Source rows max(y - 1, 0) ... min(y + h, planeHeight - 1) into 16-bit
  // rows scaled by 4: `dst` receives row y, row y - 1 goes one row above.
  static void HorizontalUpscaleToDouble(const uint8_t* plane, int16_t* dst, int planeWidth, int planeHeight,
                                        int planeStep, int dstStepElements, IppiRect region);
  // `src` is the row of region row y in the horizontal pass's output.
  static void VerticalUpscaleToDouble(const int16_t* src, uint8_t* dst, int planeHeight, int srcStepElements,
                                      int dstStep, IppiRect region);
  // Both passes through a scratch buffer of h + 2 rows.
  static void BilinearUpscaleToDouble(const uint8_t* plane, uint8_t* dst, int planeWidth, int planeHeight,
                                      int planeStep, int dstStep, IppiRect region);
  // 4:2:0 to 4:4:4 of a region with even bounds: luma copied, chroma (planes
  // of lumaWidth/2 x lumaHeight/2, step srcStep/2) upsampled.
  static void ConvertYV12ToYUV444(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                                  const uint8_t* srcU, const uint8_t* srcV, int lumaWidth, int lumaHeight, int dstStep,
                                  int srcStep, IppiRect region);

 private:
  // A source picture: rows[r] when `rows` is given, else base + r·step.
  struct Source {
    const uint8_t* base;
    int64_t step;
    const uint8_t* const* rows;
    const uint8_t* Row(int r) const { return rows ? rows[r] : base + step * r; }
  };
  void ForwardYV12(uint8_t* yv12, int width, int height, int W, int H, Source src, DenoisePixelFormat format,
                   int index, int count);
  void UnprocessUV(const uint8_t* yv12, Source src, int W, IppiRect rect, uint8_t* dst, int dstStep,
                   DenoisePixelFormat format, int index, int count);
  template <typename Rows>
  void ProPhotoToYCbCr(Rows src, uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height, int dstStep);
  // The object's forward and inverse 8-bit YCbCr on `rows` rows.
  void BGRToYCbCr(const uint8_t* bgr, int bgrStep, uint8_t* const planes[3], int planeStep, int width, int rows) const;
  void YCbCrToBGR(const uint8_t* const planes[3], int planeStep, uint8_t* bgr, int bgrStep, int width,
                  int rows) const;

  void MakeThreads();
  // Writes every record with `fill`, then posts `kind`.
  template <typename Write>
  void Post(ColorConvertJobType kind, Write&& fill);

  float m_decode_index_scale = 0;  // 131071 once constructed
  DenoiseYCbCrConversionMethod m_ycbcr_method = DENOISE_YCBCR_STANDARD;
  ColorConvertJobType m_job_type = ColorConvertJobType(0);
  int32_t m_thread_number = 0;
  std::unique_ptr<ColorConvertThreadParam[]> mp_thread_params;
  std::unique_ptr<PThreadControlShell[]> mp_thread_shells;  // destroyed first, the last shell first
  PThreadPool* mp_thread_pool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
