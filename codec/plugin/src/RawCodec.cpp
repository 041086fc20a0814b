// Camera raw through LibRaw: the bridge that stands for the outside raw
// decoder. 16-bit output in the requested colour space, sensor orientation
// (the EXIF number is reported, not applied), half-size decoding for reduced
// requests, cancellation through LibRaw's progress callback.
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ColorProfiles.h"
#include "Containers.h"

namespace vxcodec {
namespace {

// LibRaw numbers its output spaces itself: 1 is sRGB, 2 Adobe RGB, 4 ProPhoto. A value not listed
// decodes as sRGB instead of failing.
int LibRawColorSpace(int space) {
  switch (space) {
    case VXCOLOR_SRGB: return 1;
    case VXCOLOR_ADOBE_RGB: return 2;
    case VXCOLOR_PROPHOTO_RGB: return 4;
    default: return 1;
  }
}

// LibRaw's flip code to the EXIF orientation number.
int OrientationFromFlip(int flip) {
  // LibRaw's 5 is a quarter turn counter-clockwise, EXIF 8; 6 is a quarter turn clockwise, EXIF 6.
  // Mirrored EXIF numbers do not come out of here.
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

// Opens the file and sets the size options without decoding pixels. LibRaw keeps reading from the
// buffer, so the bytes must outlive the returned object. Null means LibRaw did not accept the
// data.
std::unique_ptr<LibRaw> OpenRaw(ByteSpan bytes, bool halfSize) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  // LibRaw's buffer stream only reads from the buffer.
  if (raw->open_buffer(const_cast<uint8_t*>(bytes.data), bytes.size) != LIBRAW_SUCCESS)
    return nullptr;
  libraw_output_params_t& p = raw->imgdata.params;
  // Zero overrides the camera's own flip, so sizes and pixels stay in sensor orientation.
  p.user_flip = 0;
  p.half_size = halfSize ? 1 : 0;
  return raw;
}

// Size of the processed image, with or without half-size decoding.
bool ProcessedSize(ByteSpan bytes, bool halfSize, int* w, int* h) {
  // A throwaway object: adjust_sizes_info_only alters the sizes it holds, so ReadPixels opens the
  // bytes afresh for the real decode.
  std::unique_ptr<LibRaw> probe = OpenRaw(bytes, halfSize);
  if (!probe || probe->adjust_sizes_info_only() != LIBRAW_SUCCESS) return false;
  *w = probe->imgdata.sizes.iwidth;
  *h = probe->imgdata.sizes.iheight;
  return *w > 0 && *h > 0;
}

// Cancellation by counter: a decode is stale once the shared generation differs from the value
// noted at its start.
struct CancelWatch {
  std::atomic<uint32_t>* generation;
  uint32_t start;
};

// LibRaw stops when this returns non-zero. With start 7, a bump of the counter to 8 ends the
// decode at the next callback; without a counter it runs through.
int OnProgress(void* data, LibRaw_progress, int, int) {
  auto* watch = static_cast<CancelWatch*>(data);
  return watch->generation && watch->generation->load() != watch->start ? 1 : 0;
}

class RawReader final : public ImageReader {
 public:
  RawReader(ByteSpan bytes, const RawSettings& settings) : bytes_(bytes), settings_(settings) {}

  int32_t ReadHeader(ImageHeader* header) override {
    if (!ProcessedSize(bytes_, false, &header_.width, &header_.height))
      return VXCODEC_DECODE_ERROR;
    // Multiplied in 64 bits: 50000 x 50000 is 2.5 billion and would overflow an int.
    if (int64_t(header_.width) * header_.height > kMaxPixels) return VXCODEC_DECODE_ERROR;
    header_.bitsPerChannel = 16;
    *header = header_;
    return 0;
  }

  // Takes the half-size decode when both its sides still cover the request. If the half is 3000 x
  // 2000, a wish for 2500 x 1800 takes it, while 3200 x 1800 stays at full size. half_ carries the
  // choice to ReadPixels, which fails unless its target has the size answered here.
  void ChooseReducedSize(int wantW, int wantH, int* outW, int* outH) override {
    *outW = header_.width;
    *outH = header_.height;
    int w = 0, h = 0;
    if (settings_.halfSizeAllowed && ProcessedSize(bytes_, true, &w, &h) && w >= wantW &&
        h >= wantH) {
      half_ = true;
      *outW = w;
      *outH = h;
    }
  }

  int32_t ReadPixels(const Frame& target) override {
    // The counter is read before the file is opened, so a cancel during opening is noticed too.
    CancelWatch watch{settings_.cancelGeneration,
                      settings_.cancelGeneration ? settings_.cancelGeneration->load() : 0u};
    // Kept as a member because FillRecord reads the colour data from it afterwards.
    raw_ = OpenRaw(bytes_, half_);
    if (!raw_) return VXCODEC_DECODE_ERROR;
    libraw_output_params_t& p = raw_->imgdata.params;
    p.output_bps = 16;
    p.output_color = LibRawColorSpace(settings_.colorSpace);
    // Without this LibRaw would brighten by the picture's histogram, and levels would differ from
    // shot to shot.
    p.no_auto_bright = 1;
    p.use_camera_wb = 1;
    // LibRaw wants the inverse exponent and the slope of the toe: an exponent of 2.2 becomes about
    // 0.4545. The pair 1.0 and 0.0 gives linear output.
    const GammaCurve gamma = settings_.gammaEncode ? GammaOfSpace(settings_.colorSpace)
                                                   : GammaCurve{1.0, 0.0};
    p.gamm[0] = 1.0 / gamma.exponent;
    p.gamm[1] = gamma.toe;
    raw_->set_progress_handler(OnProgress, &watch);
    // A cancel surfaces here as a LibRaw error, so the caller sees VXCODEC_DECODE_ERROR for it as
    // well.
    if (raw_->unpack() != LIBRAW_SUCCESS || raw_->dcraw_process() != LIBRAW_SUCCESS)
      return VXCODEC_DECODE_ERROR;
    int error = 0;
    libraw_processed_image_t* image = raw_->dcraw_make_mem_image(&error);
    if (!image) return error == ENOMEM ? VXCODEC_OUT_OF_MEMORY : VXCODEC_DECODE_ERROR;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(
        image, LibRaw::dcraw_clear_mem);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
        (image->colors != 3 && image->colors != 1) || image->width != target.width ||
        image->height != target.height)
      return VXCODEC_DECODE_ERROR;
    const PixelLayout from{image->colors, 2};
    // LibRaw packs the rows without padding: 3000 pixels of three colours take 18000 bytes.
    const size_t rowBytes = size_t(image->width) * image->colors * 2;
    for (int y = 0; y < target.height; ++y)
      ConvertRow(image->data + rowBytes * size_t(y), from, target.Row(y), target.layout,
                 target.width, true);
    return 0;
  }

  // Needs an earlier ReadPixels; before that raw_ is null and the record is left as it was.
  void FillRecord(tagImageData* record) override {
    if (!raw_) return;
    const libraw_colordata_t& c = raw_->imgdata.color;
    tagImageBaseInfo& info = record->stBaseInfo;
    info.nColors = raw_->imgdata.idata.colors;
    info.nBitsPerChannel = 16;
    info.nOrientation = OrientationFromFlip(raw_->imgdata.sizes.flip);
    float maxPre = 0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) info.fCameraXYZMatrix[i][j] = c.cam_xyz[i][j];
      info.fCameraMultiplyMatrix[i] = c.cam_mul[i];
      info.fDaylightMultiplyMatrix[i] = c.pre_mul[i];
      maxPre = std::max(maxPre, c.pre_mul[i]);
    }
    // As the raw processor scales: daylight multipliers over their maximum,
    // times the ratio of the 16-bit range to the sensor's white level.
    const double range = double(c.maximum) - double(c.black);
    // With a multiplier of 1.0, a largest one of 2.0 and a range of 16000, the factor is 0.5 *
    // 65535 / 16000, about 2.05. Unusable multipliers or levels give 0.
    for (int i = 0; i < 4; ++i)
      info.fScaleMultiplyMatrix[i] =
          maxPre > 0 && range > 0 ? float(c.pre_mul[i] / maxPre * 65535.0 / range) : 0.f;
    SceneWhite(c, info.fWhitePoint);
    FillStandardSpace(settings_.colorSpace, settings_.gammaEncode, &record->stColorSpace);
  }

 private:
  // XYZ of the as-shot neutral: the camera's white (1 / multiplier) taken
  // back through the inverse of the XYZ-to-camera matrix; D65 when unknown.
  static void SceneWhite(const libraw_colordata_t& c, float out[3]) {
    // D65 is written first, so that each early return below leaves a valid white.
    out[0] = 0.9505f; out[1] = 1.0f; out[2] = 1.0891f;
    double m[3][3], neutral[3];
    for (int i = 0; i < 3; ++i) {
      if (c.cam_mul[i] <= 0) return;
      neutral[i] = 1.0 / c.cam_mul[i];
      for (int j = 0; j < 3; ++j) m[i][j] = c.cam_xyz[i][j];
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A missing matrix, all zeros, has determinant 0 and ends here.
    if (std::fabs(det) < 1e-12) return;
    double inv[3][3];
    // The inverse as the transposed cofactors over the determinant, from the first three rows of
    // the four-row camera matrix.
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    double xyz[3];
    for (int i = 0; i < 3; ++i)
      xyz[i] = inv[i][0] * neutral[0] + inv[i][1] * neutral[1] + inv[i][2] * neutral[2];
    // Written as a negation so that NaN is turned away too. The division then scales Y to 1:
    // (0.48, 0.5, 0.4) becomes (0.96, 1, 0.8).
    if (!(xyz[1] > 1e-9)) return;
    for (int i = 0; i < 3; ++i) out[i] = float(xyz[i] / xyz[1]);
  }

  // A view, opened anew by each step, so the file's bytes must stay valid as long as the reader.
  ByteSpan bytes_;
  RawSettings settings_;
  bool half_ = false;
  std::unique_ptr<LibRaw> raw_;
};

}  // namespace

std::unique_ptr<ImageReader> MakeRawReader(ByteSpan bytes, const RawSettings& settings) {
  return std::make_unique<RawReader>(bytes, settings);
}

// Detects by letting LibRaw parse the headers; no pixels are unpacked.
bool IsRawFile(ByteSpan bytes) {
  if (bytes.size < 16) return false;
  std::unique_ptr<LibRaw> probe = OpenRaw(bytes, false);
  return probe && probe->imgdata.idata.raw_count > 0 && probe->imgdata.sizes.raw_width > 0;
}

}  // namespace vxcodec
