#include "ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "CodecCore.h"
#include "support/EntryGuard.h"
#include "MetadataBridge.h"
#include "Transform.h"

namespace vxcodec {
namespace {

// Every interface call is an entry point from another library: nothing may
// escape it.
constexpr vxsupport::EntryAnswers<HRESULT> kCodecAnswers{VXCODEC_OUT_OF_MEMORY, E_FAIL};

bool HasContainer(int32_t format) {
  return format == Vx_IMAGE_FORMAT_JPEG || format == Vx_IMAGE_FORMAT_PNG ||
         format == Vx_IMAGE_FORMAT_TIFF || format == Vx_IMAGE_FORMAT_RAW;
}

// The codec each container uses when nobody chose another.
int32_t DefaultCodec(int32_t format, uint32_t interfaces) {
  if (interfaces & (VXCODEC_IF_METADATA | VXCODEC_IF_METADATAEX | VXCODEC_IF_METADATA_WRITER))
    return VXCODEC_LIB_METADATA;
  switch (format) {
    case Vx_IMAGE_FORMAT_JPEG: return VXCODEC_LIB_JPEG;
    case Vx_IMAGE_FORMAT_RAW: return VXCODEC_LIB_RAW;
    default: return VXCODEC_LIB_PLATFORM;
  }
}

// Estimates a full-size file from the proxy's: the fixed part of a file
// (headers, tables, profile) stays, the rest grows with the pixel count;
// for compressed files a little slower, since a full-size photo holds less
// detail per pixel than its reduced proxy.
class SizePredictor final : public IEncodeSizePredictor {
 public:
  explicit SizePredictor(ImageCodec* codec) : codec_(codec) {}

  HRESULT SetEncodeParameters(tagImageData* proxy, tagEncodeParam* request, const wchar_t* path,
                              int32_t itemCount, tagMetadataInfo* items) override {
    return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
      if (!proxy || !request || !path) return E_POINTER;
      const tagImageBaseInfo& info = proxy->stBaseInfo;
      if (info.nWidth <= 0 || info.nHeight <= 0 ||
          std::max(info.nWidth, info.nHeight) != VXCODEC_PREDICTOR_PROXY_SIDE)
        return E_INVALIDARG;
      OutBuffer whole, fixed;
      HRESULT r = codec_->EncodeFile(proxy, request, itemCount, items, &whole);
      if (r != 0) return r;
      // An 8 × 8 crop of the proxy shows the fixed part of the file.
      tagImageData corner = *proxy;
      corner.stBaseInfo.nWidth = std::min(8, info.nWidth);
      corner.stBaseInfo.nHeight = std::min(8, info.nHeight);
      r = codec_->EncodeFile(&corner, request, itemCount, items, &fixed);
      if (r != 0) return r;
      fixedBytes_ = std::min(fixed.size(), whole.size());
      const double cornerPixels = double(corner.stBaseInfo.nWidth) * corner.stBaseInfo.nHeight;
      const double proxyPixels = double(info.nWidth) * info.nHeight;
      // Bytes per pixel beyond the fixed part; the corner's own pixels are
      // inside `fixed`, so they are taken out of the proxy's count.
      bytesPerPixel_ = proxyPixels > cornerPixels
                           ? double(whole.size() - fixedBytes_) / (proxyPixels - cornerPixels)
                           : 0.0;
      compressed_ = request->nFormat == Vx_IMAGE_FORMAT_JPEG ||
                    request->nFormat == Vx_IMAGE_FORMAT_PNG ||
                    (request->nFormat == Vx_IMAGE_FORMAT_TIFF && request->nTiffCompression != 0);
      proxyPixels_ = proxyPixels;
      ready_ = true;
      return S_OK;
    });
  }

  HRESULT GetPredictEncodeSize(tagEncodeParam* request, int32_t width, int32_t height,
                               uint64_t* size) override {
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    if (!size) return E_POINTER;
    if (!ready_) return E_FAIL;
    const double pixels = std::max(0.0, double(width) * double(height) - 64.0);
    // An empirical exponent (payload ~ area^0.88), fitted on photos of a few
    // megapixels; uncompressed files grow exactly with the area.
    const double scale = compressed_ && pixels > proxyPixels_
                             ? proxyPixels_ * std::pow(pixels / proxyPixels_, 0.88)
                             : pixels;
    *size = uint64_t(double(fixedBytes_) + bytesPerPixel_ * scale + 0.5);
    return S_OK;
  }

 private:
  ImageCodec* codec_;
  bool ready_ = false;
  size_t fixedBytes_ = 0;
  double bytesPerPixel_ = 0;
  double proxyPixels_ = 0;
  bool compressed_ = false;
};

}  // namespace

ImageCodec::ImageCodec() : metadata_(std::make_unique<MetadataBridge>()) {}

ImageCodec::~ImageCodec() {
  for (IEncodeSizePredictor* p : predictors_) delete static_cast<SizePredictor*>(p);
}

void* ImageCodec::Query(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "IImageCodec") == 0) return static_cast<IImageCodec*>(this);
  if (std::strcmp(name, "IImageCodec2") == 0) return static_cast<IImageCodec2*>(this);
  if (std::strcmp(name, "IImageTransform") == 0) return static_cast<IImageTransform*>(this);
  return metadata_->Query(name);
}

int32_t ImageCodec::GetFileFormat(const wchar_t* path) {
  constexpr vxsupport::EntryAnswers<int32_t> kUnknown{Vx_IMAGE_FORMAT_UNKNOWN,
                                                      Vx_IMAGE_FORMAT_UNKNOWN};
  return vxsupport::GuardEntry(__func__, kUnknown, [&]() -> int32_t {
    if (!path) return Vx_IMAGE_FORMAT_UNKNOWN;
    const std::string name = PathFromWide(path);
    // JPEG, PNG and BMP are told by their first bytes; a TIFF-like file, or
    // one of no known signature, may be raw, which only the whole file tells.
    FileBytes file;
    if (file.Open(name, kSignatureBytes) != 0) return Vx_IMAGE_FORMAT_UNKNOWN;
    const int32_t bySignature = FormatFromSignature(file.bytes().data, file.bytes().size);
    if (bySignature == Vx_IMAGE_FORMAT_JPEG || bySignature == Vx_IMAGE_FORMAT_PNG ||
        bySignature == Vx_IMAGE_FORMAT_BMP)
      return bySignature;
    if (file.Open(name) != 0) return Vx_IMAGE_FORMAT_UNKNOWN;
    return DetectFormat(file.bytes());
  });
}

HRESULT ImageCodec::Decode(const wchar_t* path, tagDecodeParam* request, tagImageData* target) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!request || !target) return E_POINTER;
    FileBytes file;
    const HRESULT opened = file.Open(PathFromWide(path));
    if (opened != 0) return opened;
    return DecodeBytes(file.bytes(), request, target, &rawCancelGeneration_);
  });
}

HRESULT ImageCodec::Decode(const void* data, uint64_t size, tagDecodeParam* request,
                           tagImageData* target) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!request || !target || !data) return E_POINTER;
    return DecodeBytes({static_cast<const uint8_t*>(data), size_t(size)}, request, target,
                       &rawCancelGeneration_);
  });
}

HRESULT ImageCodec::EncodeFile(const tagImageData* source, const tagEncodeParam* request,
                               int32_t itemCount, tagMetadataInfo* items, OutBuffer* out) {
  // TIFF stores the orientation and the resolution itself (Exiv2 keeps a
  // TIFF's own header tags as the encoder wrote them); JPEG and PNG need an
  // EXIF block. Items copied from a source may carry an orientation of their
  // own: the turn asked for here is passed on so that it stays the file's.
  const bool withItems = itemCount > 0 && items;
  FileResolution resolution;
  if (withItems && request->nFormat == Vx_IMAGE_FORMAT_TIFF)
    resolution = MetadataBridge::ResolutionOf(itemCount, items);
  HRESULT r = EncodeRecord(source, request, out, resolution);
  const bool turned = request->nOrientation >= 2 && request->nOrientation <= 8;
  if (r == 0 && (withItems || (turned && request->nFormat != Vx_IMAGE_FORMAT_TIFF)))
    r = metadata_->Embed(request->nFormat, withItems ? itemCount : 0, withItems ? items : nullptr,
                         turned ? request->nOrientation : 0, out);
  return r;
}

HRESULT ImageCodec::Encode(tagImageData* source, tagEncodeParam* request, tagImageData* target) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!source || !request || !target) return E_POINTER;
    const std::thread::id self = std::this_thread::get_id();
    if (!target->pData) {
      OutBuffer out;
      const HRESULT r = EncodeFile(source, request, 0, nullptr, &out);
      std::lock_guard<std::mutex> lock(mutex_);
      pendingEncodes_.erase(self);
      if (r != 0) return r;
      target->nSize = int64_t(out.size());
      pendingEncodes_[self] = std::move(out);
      return S_OK;
    }
    OutBuffer stored;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pendingEncodes_.find(self);
      if (it == pendingEncodes_.end()) return VXCODEC_ENCODE_ERROR;
      stored = std::move(it->second);
      pendingEncodes_.erase(it);
    }
    if (target->nSize < int64_t(stored.size())) return VXCODEC_ENCODE_ERROR;
    std::memcpy(target->pData, stored.data(), stored.size());
    target->nSize = int64_t(stored.size());
    return S_OK;
  });
}

HRESULT ImageCodec::Encode(tagImageData* source, tagEncodeParam* request, const wchar_t* path,
                           int32_t itemCount, tagMetadataInfo* items) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!source || !request || !path) return E_POINTER;
    const std::string target = PathFromWide(path);
    if (target.empty()) return VXCODEC_ENCODE_ERROR;
    // A JPEG that needs no metadata block goes to the file as it is
    // compressed; the others are finished in memory first.
    const bool turned = request->nOrientation >= 2 && request->nOrientation <= 8;
    if (request->nFormat == Vx_IMAGE_FORMAT_JPEG && !(itemCount > 0 && items) && !turned)
      return EncodeJpegRecordToFile(source, request, target);
    OutBuffer out;
    const HRESULT r = EncodeFile(source, request, itemCount, items, &out);
    if (r != 0) return r;
    return ReplaceFile(target, out.data(), out.size());
  });
}

HRESULT ImageCodec::SetCodecLibrary(int32_t format, uint32_t interfaces, int32_t codec) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!HasContainer(format)) return E_FAIL;
    std::lock_guard<std::mutex> lock(mutex_);
    codecChoices_[{format, interfaces}] = codec;
    return S_OK;
  });
}

HRESULT ImageCodec::GetCodecLibrary(int32_t format, uint32_t interfaces, int32_t* codec) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!codec) return E_POINTER;
    if (format == Vx_IMAGE_FORMAT_BMP) {
      *codec = VXCODEC_LIB_WIC;
      return S_OK;
    }
    if (!HasContainer(format)) return E_FAIL;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = codecChoices_.find({format, interfaces});
    *codec = it != codecChoices_.end() ? it->second : DefaultCodec(format, interfaces);
    return S_OK;
  });
}

HRESULT ImageCodec::GetColorProfile(const wchar_t* path, int32_t format, tagColorSpaceInfo* info) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (!info) return E_POINTER;
    FileBytes file;
    const HRESULT opened = file.Open(PathFromWide(path));
    if (opened != 0) return opened;
    return ReadColorProfile(file.bytes(), format, info);
  });
}

HRESULT ImageCodec::Cancel() {
  rawCancelGeneration_.fetch_add(1);
  return S_OK;
}

HRESULT ImageCodec::ConfigCodec(int32_t codec, int32_t value) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (codec == VXCODEC_LIB_METADATA) return metadata_->Configure(value);
    if (codec != VXCODEC_LIB_RAW) return E_POINTER;
    // The raw decoder's switches come in enable/disable pairs (1/2, 3/4, ...);
    // LibRaw has no cache file, parallel or hardware modes, so they are kept
    // only to be consistent.
    if (value >= 1 && value <= 8) {
      std::lock_guard<std::mutex> lock(mutex_);
      rawConfig_[value] = 1;
      rawConfig_[value % 2 ? value + 1 : value - 1] = 0;
    }
    return S_OK;
  });
}

HRESULT ImageCodec::Execute(int32_t command, void* input, uint32_t inputSize, void* output,
                            uint32_t outputSize, uint32_t* returnedSize) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&]() -> HRESULT {
    if (command == VXCODEC_CMD_CREATE_SIZE_PREDICTOR && output && outputSize == 8) {
      auto predictor = std::make_unique<SizePredictor>(this);
      IEncodeSizePredictor* handle = predictor.get();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        predictors_.insert(handle);
      }
      predictor.release();
      std::memcpy(output, &handle, sizeof handle);
      if (returnedSize) *returnedSize = 8;
      return S_OK;
    }
    if (command == VXCODEC_CMD_DESTROY_SIZE_PREDICTOR && input && inputSize == 8) {
      IEncodeSizePredictor* handle = nullptr;
      std::memcpy(&handle, input, sizeof handle);
      std::lock_guard<std::mutex> lock(mutex_);
      // Only predictors this object made are destroyed.
      if (predictors_.erase(handle) == 0) return E_FAIL;
      delete static_cast<SizePredictor*>(handle);
      if (returnedSize) *returnedSize = 0;
      return S_OK;
    }
    return E_FAIL;
  });
}

HRESULT ImageCodec::Stretch(tagImageData* source, tagImageData* target, tagStretchParam* param) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&] { return StretchRecord(source, target, param); });
}

HRESULT ImageCodec::Rotate(tagImageData* source, tagImageData* target,
                           Vx_IMAGE_ORIENTATION orientation) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&] { return RotateRecord(source, target, orientation); });
}

HRESULT ImageCodec::Rotate(tagImageData* source, tagImageData* target, double angle) {
  return vxsupport::GuardEntry(__func__, kCodecAnswers, [&] { return RotateRecordByAngle(source, target, angle); });
}

}  // namespace vxcodec
