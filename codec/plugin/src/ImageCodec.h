// The plug-in object: one instance serves every interface the plug-in hands
// out, and lives from CreateInstance to DeleteInstance.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ByteIO.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

class MetadataBridge;

class ImageCodec final : public IImageCodec2, public IImageTransform {
 public:
  ImageCodec();
  ~ImageCodec();
  ImageCodec(const ImageCodec&) = delete;
  ImageCodec& operator=(const ImageCodec&) = delete;

  // The interface of that name, or null.
  void* Query(const char* name);

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }

  int32_t GetFileFormat(const wchar_t* path) override;
  HRESULT Decode(const wchar_t* path, tagDecodeParam* request, tagImageData* target) override;
  HRESULT Decode(const void* data, uint64_t size, tagDecodeParam* request,
                 tagImageData* target) override;
  HRESULT Encode(tagImageData* source, tagEncodeParam* request, tagImageData* target) override;
  HRESULT Encode(tagImageData* source, tagEncodeParam* request, const wchar_t* path,
                 int32_t itemCount, tagMetadataInfo* items) override;
  HRESULT SetCodecLibrary(int32_t format, uint32_t interfaces, int32_t codec) override;
  HRESULT GetCodecLibrary(int32_t format, uint32_t interfaces, int32_t* codec) override;
  HRESULT GetColorProfile(const wchar_t* path, int32_t format, tagColorSpaceInfo* info) override;
  HRESULT Cancel() override;
  HRESULT ConfigCodec(int32_t codec, int32_t value) override;
  HRESULT Execute(int32_t command, void* input, uint32_t inputSize, void* output,
                  uint32_t outputSize, uint32_t* returnedSize) override;

  HRESULT Stretch(tagImageData* source, tagImageData* target, tagStretchParam* param) override;
  HRESULT Rotate(tagImageData* source, tagImageData* target,
                 Vx_IMAGE_ORIENTATION orientation) override;
  HRESULT Rotate(tagImageData* source, tagImageData* target, double angle) override;

  // Encodes a whole file with its metadata items into `out`.
  HRESULT EncodeFile(const tagImageData* source, const tagEncodeParam* request, int32_t itemCount,
                     tagMetadataInfo* items, OutBuffer* out);

 private:
  std::atomic<uint32_t> rawCancelGeneration_{0};
  std::unique_ptr<MetadataBridge> metadata_;

  std::mutex mutex_;  // guards everything below
  // First-phase results of the memory Encode, per calling thread.
  std::map<std::thread::id, OutBuffer> pendingEncodes_;
  std::set<IEncodeSizePredictor*> predictors_;
  std::map<std::pair<int32_t, uint32_t>, int32_t> codecChoices_;
  int32_t rawConfig_[9] = {};  // ConfigCodec values of the raw decoder, by switch
};

}  // namespace vxcodec
