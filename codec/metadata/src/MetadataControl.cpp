// The metadata interfaces of the codec plug-in. Every entry point catches
// what the layers below might throw: nothing leaves the plug-in.
#include <new>
#include <string>

#include "ByteIO.h"
#include "support/DebugLog.h"
#include "support/EntryGuard.h"
#include "ExivSupport.h"
#include "MetadataReader.h"
#include "Thumbnails.h"
#include "codec/VxMetadata.h"

// An opened file and the format found from its bytes. OpenFile fills both, and later reads use
// them without opening the file or detecting the format again.
struct VxMetadataDecoder {
  vxcodec::FileBytes file;
  int32_t format = 0;
};

namespace vxmeta {

namespace {

// Owns the list it hands out: the pointer from GetPtr is good until Release, which destroys the
// object and the list together. The private destructor keeps outside code from deleting it
// directly or placing it on the stack.
class CImageInfo final : public IImageInfo {
 public:
  explicit CImageInfo(CMETADATA_INFO_LIST* list) : list_(list) {}
  int32_t GetInfoType() override { return VX_IMAGE_INFO_METADATA_LIST; }
  void* GetPtr() override { return list_.get(); }
  void Release() override { delete this; }

 private:
  ~CImageInfo() = default;
  std::unique_ptr<CMETADATA_INFO_LIST> list_;
};

// UNKNOWN is an accepted argument, for callers that leave the format to detection; a value not
// listed here is refused.
bool KnownFormatArgument(int32_t format) {
  return format == Vx_IMAGE_FORMAT_UNKNOWN || format == Vx_IMAGE_FORMAT_JPEG ||
         format == Vx_IMAGE_FORMAT_TIFF || format == Vx_IMAGE_FORMAT_RAW ||
         format == Vx_IMAGE_FORMAT_PNG || format == Vx_IMAGE_FORMAT_BMP;
}

// Opens `path` and finds its format. The format argument only selects
// whether the caller's format is one the handler knows; the bytes decide.
HRESULT OpenFile(const wchar_t* path, int32_t format, VxMetadataDecoder* decoder) {
  // The argument is tested before the file is touched, so an unlisted format fails even when the
  // path is good.
  if (!KnownFormatArgument(format)) return E_FAIL;
  const int32_t opened = decoder->file.Open(vxcodec::PathFromWide(path));
  // A failure to open keeps its own code, while contents of no known format give E_FAIL. A file
  // that is really a PNG but was announced as JPEG opens as PNG.
  if (opened != 0) return opened;
  const vxcodec::ByteSpan bytes = decoder->file.bytes();
  decoder->format = DetectMetadataFormat(bytes.data, bytes.size);
  return decoder->format == Vx_IMAGE_FORMAT_UNKNOWN ? E_FAIL : S_OK;
}

// Sets *info only on success. The caller then owns the object and gives it back through Release.
HRESULT ReadInto(const VxMetadataDecoder& decoder, uint32_t groupMask, IImageInfo** info) {
  CMETADATA_INFO_LIST* list = nullptr;
  const vxcodec::ByteSpan bytes = decoder.file.bytes();
  const HRESULT result = ReadMetadataItems(bytes.data, bytes.size, decoder.format, groupMask, &list);
  if (result != S_OK) return result;
  CImageInfo* object = new (std::nothrow) CImageInfo(list);
  if (!object) {
    // When the nothrow allocation fails the constructor never runs, so the list has no owner yet
    // and must be deleted here.
    delete list;
    return VXCODEC_OUT_OF_MEMORY;
  }
  *info = object;
  return S_OK;
}

// Every interface call is an entry point from another library.
constexpr vxsupport::EntryAnswers<HRESULT> kMetadataAnswers{VXCODEC_OUT_OF_MEMORY, E_FAIL};

// Each switch has a bit of its own, so they combine freely: viewer and full panorama together make
// 1 + 4 = 5.
constexpr uint32_t kSwitchViewer = 1, kSwitchCropped = 2, kSwitchFull = 4;

// Packs the switches into the single word kept in switches_, so one load or store carries all
// three. Switches() is the inverse; a new switch has to be added in both.
uint32_t BitsOf(const PanoramaSwitches& s) {
  return (s.usePanoramaViewer ? kSwitchViewer : 0) | (s.croppedArea ? kSwitchCropped : 0) |
         (s.fullPanorama ? kSwitchFull : 0);
}

}  // namespace

// Starts from the defaults of PanoramaSwitches. A failing InitExiv2 must not escape, since a
// constructor has no result through which to report it.
CMetadataControl::CMetadataControl() : switches_(BitsOf(PanoramaSwitches())) {
  try {
    InitExiv2();
  } catch (...) {
    // Retried by the first read.
  }
}

CMetadataControl::~CMetadataControl() = default;

// One-shot form: the decoder lives on the stack, so the file's bytes are let go when the call
// returns and only the info object remains. *info is cleared before the file is opened, so after a
// failure the caller finds null there and not an old pointer.
HRESULT CMetadataControl::GetMetadata(const wchar_t* path, uint32_t groupMask, int32_t format,
                                      IImageInfo** info) {
  return vxsupport::GuardEntry(__func__, kMetadataAnswers, [&]() -> HRESULT {
    if (!path || !info) return E_POINTER;
    *info = nullptr;
    VxMetadataDecoder decoder;
    const HRESULT opened = OpenFile(path, format, &decoder);
    if (opened != S_OK) return opened;
    return ReadInto(decoder, groupMask, info);
  });
}

HRESULT CMetadataControl::GetThumbnail(const wchar_t* path, int32_t format, tagImageData* image,
                                       tagThumbnailParam* param) {
  return vxsupport::GuardEntry(__func__, kMetadataAnswers, [&]() -> HRESULT {
    // Only the path and the image are required here; `param` goes on to ReadThumbnail as given.
    if (!path || !image) return E_POINTER;
    VxMetadataDecoder decoder;
    const HRESULT opened = OpenFile(path, format, &decoder);
    if (opened != S_OK) return opened;
    const vxcodec::ByteSpan bytes = decoder.file.bytes();
    return ReadThumbnail(bytes.data, bytes.size, decoder.format, image, param);
  });
}

// nCount is both input and output. With no array, or a count of zero or less, the call reports how
// many thumbnails there are, so the caller can allocate and call again.
HRESULT CMetadataControl::GetThumbnailPropertyList(const wchar_t* path, int32_t format,
                                                   CTHUMBNAIL_PROPERTY_LIST* list) {
  return vxsupport::GuardEntry(__func__, kMetadataAnswers, [&]() -> HRESULT {
    if (!path || !list) return E_POINTER;
    VxMetadataDecoder decoder;
    const HRESULT opened = OpenFile(path, format, &decoder);
    if (opened != S_OK) return opened;
    const vxcodec::ByteSpan bytes = decoder.file.bytes();
    std::vector<tagThumbnailProperty> found;
    const HRESULT result = ListThumbnails(bytes.data, bytes.size, decoder.format, &found);
    if (result != 0) return result;
    if (list->nCount <= 0 || !list->pList) {
      list->nCount = static_cast<int32_t>(found.size());
      return S_OK;
    }
    // Never writes more than the caller has room for. With three found and nCount 2, two entries
    // are copied and nCount stays 2, so a shortened list is not marked as such.
    const size_t n = std::min(found.size(), static_cast<size_t>(list->nCount));
    for (size_t i = 0; i < n; ++i) list->pList[i] = found[i];
    list->nCount = static_cast<int32_t>(n);
    return S_OK;
  });
}

// For several reads of one file. The caller owns the decoder and ends it with ReleaseDecoder.
HRESULT CMetadataControl::CreateDecoder(const wchar_t* path, int32_t format,
                                        VxMetadataDecoder** decoder) {
  return vxsupport::GuardEntry(__func__, kMetadataAnswers, [&]() -> HRESULT {
    if (!path || !decoder) return E_POINTER;
    *decoder = nullptr;
    // Held by a unique_ptr until the file is open, so each failing return frees it and *decoder
    // stays null.
    std::unique_ptr<VxMetadataDecoder> made(new (std::nothrow) VxMetadataDecoder);
    if (!made) return VXCODEC_OUT_OF_MEMORY;
    const HRESULT opened = OpenFile(path, format, made.get());
    if (opened != S_OK) return opened;
    *decoder = made.release();
    return S_OK;
  });
}

// The format argument is checked as in the path form but otherwise has no effect: the read uses
// the format found when the decoder was created.
HRESULT CMetadataControl::GetMetadata(VxMetadataDecoder* decoder, uint32_t groupMask,
                                      int32_t format, IImageInfo** info) {
  return vxsupport::GuardEntry(__func__, kMetadataAnswers, [&]() -> HRESULT {
    if (!decoder || !info) return E_POINTER;
    *info = nullptr;
    if (!KnownFormatArgument(format)) return E_FAIL;
    return ReadInto(*decoder, groupMask, info);
  });
}

// Null is answered with E_POINTER and not ignored. The pointer is invalid after this call and must
// not be passed in again.
HRESULT CMetadataControl::ReleaseDecoder(VxMetadataDecoder* decoder) {
  if (!decoder) return E_POINTER;
  delete decoder;
  return S_OK;
}

// Works from the current switches, so those that ConfigMetadataHandler leaves alone keep their
// setting. The outcome is S_OK whatever the value.
HRESULT CMetadataControl::ConfigCodec(int32_t value) {
  PanoramaSwitches s = Switches();
  ConfigMetadataHandler(&s, value);
  switches_.store(BitsOf(s));
  return S_OK;
}

PanoramaSwitches CMetadataControl::Switches() const {
  const uint32_t bits = switches_.load();
  PanoramaSwitches s;
  s.usePanoramaViewer = (bits & kSwitchViewer) != 0;
  s.croppedArea = (bits & kSwitchCropped) != 0;
  s.fullPanorama = (bits & kSwitchFull) != 0;
  return s;
}

// The switches are read once here and passed by value, so a later ConfigCodec does not affect an
// embedding under way. The vxmeta:: qualifier is needed because the member's name hides the free
// function.
int32_t CMetadataControl::EmbedMetadata(int32_t format, std::vector<uint8_t>& encodedFile,
                                        int32_t itemCount, const tagMetadataInfo* items,
                                        int32_t orientation) {
  return vxmeta::EmbedMetadata(format, encodedFile, itemCount, items, Switches(), orientation);
}

}  // namespace vxmeta
