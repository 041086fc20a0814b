// A stand-in for the codec plug-in that records what the access plug-in
// hands it (encode requests, item arrays, configuration, predictions) and
// answers metadata reads with items a test chose.
#include <cstring>
#include <new>

#include "FakeCodec.h"
#include "codec/VxMetadata.h"
#include "platform/VxExport.h"

namespace {

// The codec, its predictors and the exports all share this one object. Nothing here resets it, so
// counters add up across instances until a test assigns the fields itself.
fakecodec::State g_state;

// Replaces the previous call's items with deep copies, so a test can inspect the bytes after the
// caller has freed its array. A null array or a count of zero leaves the list empty.
void Record(std::vector<fakecodec::Item>& out, int32_t count, const tagMetadataInfo* items) {
  out.clear();
  for (int32_t i = 0; items && i < count; ++i) {
    fakecodec::Item item;
    item.group = items[i].nGroup;
    item.tag = items[i].nTag;
    item.type = items[i].nValueType;
    // An item without a value is still recorded, with empty bytes, so recorded positions match the
    // caller's array.
    if (items[i].pValue) item.bytes.assign(items[i].pValue, items[i].pValue + items[i].nLength);
    out.push_back(item);
  }
}

// One encode request as the codec or the predictor receives it.
void RecordRequest(int& calls, const tagImageData* image, const tagEncodeParam* request, const wchar_t* path,
                   int32_t count, const tagMetadataInfo* items) {
  // The caller picks the counter, but the fields below are shared: a predictor set followed by an
  // encode leaves both counters at 1 and only the encode's request visible.
  ++calls;
  g_state.param = *request;
  g_state.imageFormat = image->nFormat;
  g_state.path = path;
  Record(g_state.items, count, items);
}

// The result of GetMetadata, owned by the caller until Release deletes it. The list is a member,
// so the pointer from GetPtr ends with it.
class Answer final : public IImageInfo {
 public:
  int32_t GetInfoType() override { return VX_IMAGE_INFO_METADATA_LIST; }
  void* GetPtr() override { return &list; }
  void Release() override { delete this; }
  CMETADATA_INFO_LIST list;
};

// Keeps nothing itself; what it saw stays in g_state and can be read after the predictor is
// destroyed.
class Predictor final : public IEncodeSizePredictor {
 public:
  HRESULT SetEncodeParameters(tagImageData* proxy, tagEncodeParam* request, const wchar_t* path, int32_t count,
                              tagMetadataInfo* items) override {
    RecordRequest(g_state.predictorSets, proxy, request, path, count, items);
    return S_OK;
  }
  HRESULT GetPredictEncodeSize(tagEncodeParam*, int32_t width, int32_t height, uint64_t* size) override {
    // The size is the test's choice and does not depend on the dimensions, which are only
    // recorded.
    ++g_state.predictorGets;
    g_state.predictWidth = width;
    g_state.predictHeight = height;
    *size = g_state.predictedSize;
    return S_OK;
  }
};

class Codec final : public IImageCodec2, public IMetadataControl {
 public:
  // Counting is inert: the object lives until DeleteInstance, however often Release is called.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetFileFormat(const wchar_t*) override { return 0; }
  HRESULT Decode(const wchar_t*, tagDecodeParam*, tagImageData*) override { return E_NOTIMPL; }
  HRESULT Decode(const void*, uint64_t, tagDecodeParam*, tagImageData*) override { return E_NOTIMPL; }
  HRESULT Encode(tagImageData*, tagEncodeParam*, tagImageData*) override { return E_NOTIMPL; }
  HRESULT Encode(tagImageData* source, tagEncodeParam* request, const wchar_t* path, int32_t count,
                 tagMetadataInfo* items) override {
    // Recorded before answering, so a request is visible even when the test makes the encode fail.
    RecordRequest(g_state.encodeCalls, source, request, path, count, items);
    return g_state.encodeAnswer;
  }
  HRESULT SetCodecLibrary(int32_t, uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetCodecLibrary(int32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetColorProfile(const wchar_t*, int32_t, tagColorSpaceInfo*) override { return E_NOTIMPL; }
  HRESULT Cancel() override { return E_NOTIMPL; }
  HRESULT ConfigCodec(int32_t codec, int32_t value) override {
    ++g_state.configCalls;
    g_state.configCodec = codec;
    g_state.configValue = value;
    return S_OK;
  }
  HRESULT Execute(int32_t command, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                  uint32_t* returned) override {
    // The output buffer receives an interface pointer, hence the exact size of 8 bytes; any other
    // size falls through to E_FAIL.
    if (command == VXCODEC_CMD_CREATE_SIZE_PREDICTOR && output && outputSize == 8) {
      *static_cast<IEncodeSizePredictor**>(output) = new Predictor();
      if (returned) *returned = 8;
      return S_OK;
    }
    if (command == VXCODEC_CMD_DESTROY_SIZE_PREDICTOR && input && inputSize == 8) {
      // The input is the address of the pointer, not the pointer itself. The cast to the concrete
      // class holds only for predictors created by the command above.
      delete static_cast<Predictor*>(*static_cast<IEncodeSizePredictor**>(input));
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT GetMetadata(const wchar_t*, uint32_t mask, int32_t format, IImageInfo** info) override {
    ++g_state.readCalls;
    g_state.readMask = mask;
    g_state.readFormat = format;
    *info = nullptr;
    // A refused read has already been counted and leaves the caller with a null result.
    if (g_state.refuseRead) return VXCODEC_DECODE_ERROR;
    auto* answer = new Answer();
    // Matches are gathered first because the array below needs its exact length. Groups act as
    // bits: mask 3 keeps group 2 (2 & 3 = 2) and drops group 4, while group 0 never matches. No
    // match still succeeds, with a count of 0.
    std::vector<const fakecodec::Item*> wanted;
    for (const fakecodec::Item& item : g_state.sourceItems)
      if (static_cast<uint32_t>(item.group) & mask) wanted.push_back(&item);
    answer->list.pItems = new tagMetadataInfo[wanted.size()];
    answer->list.nCount = static_cast<int32_t>(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
      answer->list.pItems[i].nGroup = wanted[i]->group;
      answer->list.pItems[i].nTag = wanted[i]->tag;
      answer->list.pItems[i].SetValue(wanted[i]->type, wanted[i]->bytes.data(),
                                      static_cast<uint32_t>(wanted[i]->bytes.size()));
    }
    *info = answer;
    return S_OK;
  }
  HRESULT GetThumbnail(const wchar_t*, int32_t, tagImageData*, tagThumbnailParam*) override { return E_NOTIMPL; }
  HRESULT GetThumbnailPropertyList(const wchar_t*, int32_t, CTHUMBNAIL_PROPERTY_LIST*) override {
    return E_NOTIMPL;
  }
};

}  // namespace

extern "C" {

VX_EXPORT int32_t CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = new (std::nothrow) Codec();
  return *instance ? S_OK : E_FAIL;
}

VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  if (!instance || !name) return nullptr;
  // Valid only for the pointer CreateInstance stored. The class has two bases, so each cast below
  // may shift the address, and an interface pointer must not be passed back in here.
  auto* codec = static_cast<Codec*>(instance);
  if (strcmp(name, "IImageCodec") == 0) return static_cast<IImageCodec*>(codec);
  if (strcmp(name, "IImageCodec2") == 0) return static_cast<IImageCodec2*>(codec);
  if (strcmp(name, "IMetadataControl") == 0) return static_cast<IMetadataControl*>(codec);
  return nullptr;
}

VX_EXPORT int32_t DeleteInstance(void** instance) {
  if (!instance || !*instance) return E_POINTER;
  // Ends every interface pointer obtained from this instance. Clearing the caller's pointer
  // afterwards makes a second call return E_POINTER.
  delete static_cast<Codec*>(*instance);
  *instance = nullptr;
  return S_OK;
}

// Hands out the live object, not a copy: tests set answers and read records through the same
// pointer.
VX_EXPORT fakecodec::State* FakeCodec_State() { return &g_state; }

}  // extern "C"
