// The extension interface's switches and its whole-image conversions
// between 16-bit linear ProPhoto and 8-bit sRGB BGRA. The switches change
// no prepared data; they take effect at the next operation that reads them.
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

HRESULT SkinBeautify::SetEnableNewAlgorithm(bool enable) {
  m_enable_new_algorithm = enable;
  try {
    m_dump_suffix = enable ? "_new" : "";
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

std::string SkinBeautify::DumpFileName(const char* stem) const {
  return m_dump_folder + "/" + stem + m_dump_suffix + ".png";
}

HRESULT SkinBeautify::SetSmoothUseProbMapOnly(bool enable) {
  m_smooth_use_prob_map_only = enable;
  return S_OK;
}

// A null text stores the empty folder.
HRESULT SkinBeautify::SetDebugDumpFolder(const char* folder) {
  try {
    m_dump_folder = folder != nullptr ? folder : "";
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT SkinBeautify::SetEnableDumpSkinMap(bool enable) {
  m_dump_skin_map = enable;
  return S_OK;
}

HRESULT SkinBeautify::SetDumpAutoSpotRemovalInfo(bool enable) {
  m_dump_auto_spot_info = enable;
  return S_OK;
}

HRESULT SkinBeautify::SetDumpFacialMask(bool enable) {
  m_dump_facial_mask = enable;
  return S_OK;
}

namespace {

// Clamped to [0, 1]: below 0 stores 0, above 1 stores 1, anything else (a
// NaN included, which no operation reads) as it is.
HRESULT StoreRatio(float ratio, float& field) {
  field = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
  return S_OK;
}

// Both images, of one size; unless that size is empty, both with pixels and
// each stride holding a row of its form (8 bytes a pixel on the 16-bit
// side, 4 on the 8-bit side): a conversion over anything else would read or
// write through null or past the rows.
bool Convertible(const QvImage* wide, const QvImage* narrow) {
  if (wide == nullptr || narrow == nullptr || wide->width != narrow->width || wide->height != narrow->height ||
      wide->width < 0 || wide->height < 0)
    return false;
  if (wide->width == 0 || wide->height == 0) return true;
  return wide->imageData != nullptr && narrow->imageData != nullptr &&
         int64_t(wide->rowStride & ~1) >= int64_t(wide->width) * 8 &&
         int64_t(narrow->rowStride) >= int64_t(narrow->width) * 4;
}

}  // namespace

HRESULT SkinBeautify::SetTestAlgorithmRatio1(float ratio) { return StoreRatio(ratio, m_test_ratio1); }
HRESULT SkinBeautify::SetTestAlgorithmRatio2(float ratio) { return StoreRatio(ratio, m_test_ratio2); }
HRESULT SkinBeautify::SetTestAlgorithmRatio3(float ratio) { return StoreRatio(ratio, m_test_ratio3); }

HRESULT SkinBeautify::ConvertProPhotoRGBtoSRGB(QvImage* source, QvImage* destination) {
  if (!Convertible(source, destination)) return E_FAIL;
  if (source->width == 0 || source->height == 0) return S_OK;
  ConvertProPhotoRGBBGRA64ToSRGBBGRA32(source->imageData, destination->imageData, source->width, source->height,
                                       source->rowStride, destination->rowStride);
  return S_OK;
}

HRESULT SkinBeautify::ConvertSRGBtoProPhotoRGB(QvImage* source, QvImage* destination) {
  if (!Convertible(destination, source)) return E_FAIL;
  if (source->width == 0 || source->height == 0) return S_OK;
  ConvertSRGBBGRA32ToProPhotoRGBBGRA64(source->imageData, destination->imageData, source->width, source->height,
                                       source->rowStride, destination->rowStride);
  return S_OK;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
