// The object's plug-in loading and every operation that touches the
// interpreter or a buffer. Script values are read before the interpreter lock
// is given up and built after it is taken back.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "PyCodecBridge.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "buffers/BufferLock.h"
#include "buffers/BufferRef.h"
#include "codec/CodecPlugin.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

namespace {

using ImageRef = BufferRef<CQELImageBuffer>;
using EncodeRef = BufferRef<IEncodeBuffer>;
using ImageLock = BufferLock<CQELImageBuffer>;
using EncodeLock = BufferLock<IEncodeBuffer>;

// A record over packed pixels: stride = width × bytes per pixel. False when
// the stride does not fit the record's 32-bit field.
bool FillRecord(tagImageData* record, uint8_t* data, uint width, uint height, uint bytesPerPixel) {
  // The product is widened to 64 bits before it is checked. At 4 bytes per pixel, a width of
  // 600,000,000 gives 2,400,000,000, which is over INT32_MAX (2,147,483,647) and is refused here
  // instead of turning negative in the record.
  const int64_t stride = int64_t(width) * bytesPerPixel;
  if (stride > INT32_MAX || height > uint(INT32_MAX)) return false;
  record->pData = data;
  record->stBaseInfo.nWidth = int32_t(width);
  record->stBaseInfo.nHeight = int32_t(height);
  record->stBaseInfo.nBytesPerPixel = int32_t(bytesPerPixel);
  record->stBaseInfo.nStride = int32_t(stride);
  // The total may pass 32 bits although the stride may not: 50,000 x 50,000 pixels of 4 bytes give
  // a stride of 200,000 and a size of 10,000,000,000.
  record->nSize = stride * int64_t(height);
  return true;
}

// Reads an optional integer option. A missing key, a value that is not an
// integer or one outside 32 bits keeps `*value`.
void ReadIntOption(PyObject* options, const char* key, int* value) {
  if (!options || !PyDict_Check(options)) return;
  PyObject* item = PyDict_GetItemString(options, key);  // borrowed
  // Python's bool is a subclass of int, so True and False pass this test and read as 1 and 0. A
  // float or a string does not pass and leaves the default.
  if (!item || !PyLong_Check(item)) return;
  int overflow = 0;
  const long read = PyLong_AsLongAndOverflow(item, &overflow);
  // An out-of-range Python integer comes back as -1 with `overflow` set and no exception. A
  // genuine -1 is a legal value, so it is refused only when an exception is pending as well. The
  // limits on `read` matter where long is 64 bits wide.
  if (overflow != 0 || read < INT_MIN || read > INT_MAX || (read == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return;
  }
  *value = int(read);
}

// These initial values are the defaults of a decode: ReadIntOption leaves a field alone when its
// key is missing or unusable, so a script only has to name what it wants to change.
struct DecodeOptions {
  int format = 0;
  int width = 0;
  int height = 0;
  int colors = 0;
  int rawSDKMode = 0;
  int rawPriority = 2;
  int resizeLevel = 0;
  int quality = 7;
  int bpp = 8;
  int processor = 0;
  int threadCount = -1;
};

// Pairs each script key with a member pointer, so a new option needs a field with its default and
// one row in the table. The keys match exactly and are all lower case. It reads Python objects, so
// the caller must still hold the interpreter lock.
DecodeOptions ReadDecodeOptions(PyObject* options) {
  DecodeOptions o;
  const struct {
    const char* key;
    int DecodeOptions::*field;
  } keys[] = {
      {"format", &DecodeOptions::format},         {"width", &DecodeOptions::width},
      {"height", &DecodeOptions::height},         {"colors", &DecodeOptions::colors},
      {"rawsdkmode", &DecodeOptions::rawSDKMode}, {"rawpriority", &DecodeOptions::rawPriority},
      {"resizelevel", &DecodeOptions::resizeLevel}, {"quality", &DecodeOptions::quality},
      {"bpp", &DecodeOptions::bpp},               {"processor", &DecodeOptions::processor},
      {"threadcount", &DecodeOptions::threadCount},
  };
  for (const auto& k : keys) ReadIntOption(options, k.key, &(o.*k.field));
  return o;
}

// Raw-source kind: 2 for a camera maker's decoder; with the generic one, 0
// for JPEG and 1 for everything else.
int32_t RawSourceType(const DecodeOptions& o) {
  if (o.rawSDKMode >= 1 && o.rawSDKMode <= 3) return 2;
  // A mode outside 0..3 gives 0 whatever the format is: mode 5 with a non-JPEG file answers 0,
  // while mode 0 with the same file answers 1.
  if (o.rawSDKMode != 0) return 0;
  return o.format == Vx_IMAGE_FORMAT_JPEG ? 0 : 1;
}

// Successful codes are dropped here, so an operation that succeeds does not clear the error an
// earlier one left in this thread. The last error therefore means something only after a call that
// reported failure.
void RecordIfFailed(HRESULT hr) {
  if (hr < 0) PyCodecBridge::m_fnSetLastErrorHr(hr);
}

// The result's colour data follows its source's.
void CopyColourData(CQELImageBuffer* source, CQELImageBuffer* target) {
  target->CopyRecordsFrom(source);
}

// Runs `transform` over packed records of both buffers. On success the
// target takes the source's colour data; on failure the code is recorded,
// the target released and cleared.
template <typename Transform>
HRESULT TransformInto(CQELImageBuffer* source, ImageRef& target, uint bpp, Transform transform) {
  HRESULT hr;
  {
    // The inner block ends both pixel locks before the failure path below resets `target`;
    // otherwise the lock on the target would outlive the reference that keeps its buffer alive.
    ImageLock from(source), to(target.Get());
    tagImageData in, out;
    if (FillRecord(&in, from.Data(), from.Width(), from.Height(), bpp) &&
        FillRecord(&out, to.Data(), to.Width(), to.Height(), bpp))
      hr = transform(&in, &out);
    else
      hr = PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT;
    // The colour data is copied only once the transform has succeeded, while both buffers are
    // still locked.
    if (hr >= 0) CopyColourData(source, target.Get());
  }
  if (hr < 0) {
    PyCodecBridge::m_fnSetLastErrorHr(hr);
    target.Reset();
  }
  return hr;
}

}  // namespace

// The first line of a call that gives the interpreter lock up: counted, so
// that Uninitialize and the destructor wait for it; `answer` once the object
// is closing, as when nothing had loaded.
#define CODEC_CALL_OR(answer) VX_RUNNING_CALL_OR(m_Calls, answer)

// --- Construction and lifetime ---------------------------------------------

PyCodecBridge::PyCodecBridge(const char* szCodecLibrary, const char* /*szUnused*/)
    : m_pImageCodec(nullptr),
      m_pMetadataControl(nullptr),
      m_pImageTransform(nullptr),
      m_bRawDecodeCancelled(false) {
  d_initEx("PyCodecBridge", L"PyCodecBridge");
  const char* szLibrary = szCodecLibrary ? szCodecLibrary : codecplugin::kFile;
  // The plug-in stays mapped for the rest of the process: its decoders run
  // thread pools (OpenMP under the raw decoder) whose idle threads outlive
  // the codec object and crash when their code is unmapped.
  if (codecplugin::Load(m_Soloader, szLibrary) == MacUtil::Soloader::kLoaded) m_Soloader.KeepLoadedForGood();
  // These three interface pointers are borrowed from the codec object that m_Soloader holds. They
  // are never released here, only set to null in Uninitialize, and the methods test them before
  // use.
  m_pImageCodec = codecplugin::Get<IImageCodec>(m_Soloader);
  m_pMetadataControl = codecplugin::Get<IMetadataControl>(m_Soloader);
  m_pImageTransform = codecplugin::Get<IImageTransform>(m_Soloader);
  m_fnLoadBufferAllocator();
  dprintf("[PyCodecBridge][Constructor]\n");
}

PyCodecBridge::~PyCodecBridge() {
  dprintf("[PyCodecBridge] ~PyCodecBridge() \n");
  // This also runs when the script has already called Uninitialize; the interface pointers are
  // then simply set to null a second time.
  Uninitialize();
  // m_Soloader then deletes the codec object and closes its library.
}

HRESULT PyCodecBridge::Uninitialize() {
  // A call running on another thread ends before what it uses goes; a later
  // one finds nothing loaded.
  m_Calls.CloseAndWait();
  // Running operations read these pointers without a lock of their own, so they may be cleared
  // only after the wait above. Cleared earlier, a decode on another thread could find its codec
  // pointer null between its check and its use.
  m_pImageCodec = nullptr;
  m_pMetadataControl = nullptr;
  m_pImageTransform = nullptr;
  m_fnFreeBufferAllocator();
  dprintf("[PyCodecBridge][Uninitialize]\n");
  return S_OK;
}

HRESULT PyCodecBridge::m_fnLoadBufferAllocator() { return m_Allocator.OpenFromModuleLogged("Buffer Allocator Path = %s"); }

HRESULT PyCodecBridge::m_fnFreeBufferAllocator() {
  // The test guards only the log line; the handle is reset either way.
  if (m_Allocator.IsOpen()) dprintf("free BufferAllocator");
  m_Allocator.Reset();
  return S_OK;
}

HRESULT PyCodecBridge::m_fnAllocate(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight,
                                    uint nBytesPerPixel, int nAllocateType) {
  // Cleared first, because callers decide by the pointer as well as by the code: without an
  // allocator they see null and E_FAIL together.
  pBuffer = nullptr;
  if (!m_Allocator) return E_FAIL;
  return m_Allocator->allocateImageBuffer(pBuffer, nWidth, nHeight, nBytesPerPixel,
                                          nAllocateType);
}

// Unlike Uninitialize, this leaves the codec interfaces and the allocator in place, so the object
// can still decode and encode afterwards.
HRESULT PyCodecBridge::Close() { return m_fnRelaseTLS(); }

// The code belongs to a thread and not to an object, so it has to be asked for on the thread that
// ran the failed operation.
HRESULT PyCodecBridge::GetLastErrorHr() { return LastError().Get(); }

void PyCodecBridge::ConfigCodecProperty(int value) {
  if (!m_pImageCodec) {
    dprintf(" ConfigCodecProperty Failed, No CodecInstance ... Err !!");
    return;
  }
  m_pImageCodec->ConfigCodec(VXCODEC_LIB_RAW, value);
}

// --- Decoding ----------------------------------------------------------------

DecodeInfo* PyCodecBridge::Decode(const WCHAR* wszPath, PyObject* options) {
  // Must stand before the first look at m_pImageCodec: from here until the method returns,
  // Uninitialize waits instead of clearing the pointer. When the object is already closing, the
  // macro returns null from this method.
  CODEC_CALL_OR(nullptr);
  if (!m_pImageCodec || !options) return nullptr;
  const DecodeOptions o = ReadDecodeOptions(options);
  // Declared ahead of the buffer and its lock, so on every return C++ destroys it after them: the
  // pixels are unlocked, an undelivered buffer is released, and only then is the interpreter lock
  // taken back. No Python object may be touched below this line.
  PyAutoUnlock unlock;

  // Forgets a cancel aimed at an earlier decode; a flag left standing would make an ordinary
  // failure of this one be reported as a cancellation.
  m_bRawDecodeCancelled = false;
  tagDecodeParam request;
  m_fnGetDecodeMethod(o.format, o.rawSDKMode, o.rawPriority, o.resizeLevel, o.quality, o.processor,
                      o.threadCount, &request);

  ImageRef buffer;
  // The `bpp` option counts bytes, not bits. With the default of 8, a 6000 x 4000 request has a
  // stride of 48,000 and takes 192,000,000 bytes.
  HRESULT hr = m_fnAllocate(buffer.Out(), uint(o.width), uint(o.height), uint(o.bpp), 0);
  dprintf("[PyCodecBridge][Decode]allocateImageBuffer, HR = %x", unsigned(hr));
  RecordIfFailed(hr);
  if (!buffer) return nullptr;

  ImageLock lock(buffer.Get());
  tagImageData data;
  if (!FillRecord(&data, lock.Data(), lock.Width(), lock.Height(), uint(o.bpp))) {
    m_fnSetLastErrorHr(PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT);
    return nullptr;
  }
  dprintf("[PyCodecBridge][Decode]pImageBuffer size = %lld", static_cast<long long>(data.nSize));
  // The colour option has to be in the record before the next line copies it, because the codec is
  // given both the request and the image record.
  data.stBaseInfo.nColors = o.colors;
  request.stBaseInfo = data.stBaseInfo;
  // The white point is read back from this record after the decode, so a codec that reports none
  // leaves three zeros in the raw-source data.
  for (float& w : data.stBaseInfo.fWhitePoint) w = 0.0f;

  hr = m_fnTranslateImgCodecErrorCode(m_pImageCodec->Decode(wszPath, &request, &data));
  DecodeInfo* info = nullptr;
  if (hr < 0) {
    // A cancel takes precedence over the other explanations. Next, a request with a shrink offset
    // is reported as a half-size failure, and in all other cases the translated codec code is
    // kept.
    if (m_bRawDecodeCancelled)
      hr = PY_VxQEL_E_DECODE_CANCEL;
    else if (request.nRawShrinkOffset != 0)
      hr = PY_VxQEL_E_HALF_DECODE_ERROR;
    m_fnSetLastErrorHr(hr);
  } else {
    // The record is made only after a successful decode. If memory runs out here, the method still
    // answers null but records no error code, and the buffer is released by its holder.
    info = newDecodeInfo();
  }
  if (!info) return nullptr;
  // Ownership of the one reference moves into the record. `buffer` is empty from here on, so the
  // code below reaches the buffer through `info`; the pixel lock stays in force until the method
  // returns.
  info->pImageBuffer = buffer.Detach();

  tagRawSrcInfo raw{};
  raw.nRawSrcType = RawSourceType(o);
  raw.wp_x = data.stBaseInfo.fWhitePoint[0];
  raw.wp_y = data.stBaseInfo.fWhitePoint[1];
  raw.wp_z = data.stBaseInfo.fWhitePoint[2];
  // The copy below takes its length from the target matrix, so a source of another size would be
  // over-read or cut short; the build stops if the two ever differ.
  static_assert(sizeof raw.fCameraXYZMatrix == sizeof data.stBaseInfo.fCameraXYZMatrix, "");
  std::memcpy(raw.fCameraXYZMatrix, data.stBaseInfo.fCameraXYZMatrix, sizeof raw.fCameraXYZMatrix);
  std::memcpy(raw.fCameraMultiplyMatrix, data.stBaseInfo.fCameraMultiplyMatrix,
              sizeof raw.fCameraMultiplyMatrix);
  std::memcpy(raw.fDaylightMultiplyMatrix, data.stBaseInfo.fDaylightMultiplyMatrix,
              sizeof raw.fDaylightMultiplyMatrix);
  std::memcpy(raw.fScaleMultiplyMatrix, data.stBaseInfo.fScaleMultiplyMatrix,
              sizeof raw.fScaleMultiplyMatrix);
  // Every resize level other than 0 counts: levels 1 and 2 both set the flag.
  raw.bHalfSizeDecode = o.resizeLevel != 0;

  VxColorProfile profile;
  m_fnCopyColorContext(&profile, &data.stColorSpace);
  info->pImageBuffer->SetProfileContext(&profile);
  info->pImageBuffer->SetRawSrcInfo(&raw);
  return info;
}

CQELImageBuffer* PyCodecBridge::DecodeFromBuffer(IEncodeBuffer* pEncoded, uint nFormat,
                                                 uint nWidth, uint nHeight, int nThreadCount,
                                                 int nBytesPerPixel) {
  CODEC_CALL_OR(nullptr);
  // Unlike Decode, this checks the allocator before it gives the interpreter lock up, so a missing
  // allocator answers null without recording an error.
  if (!m_pImageCodec || !pEncoded || !m_Allocator) return nullptr;
  PyAutoUnlock unlock;

  ImageRef buffer;
  HRESULT hr = m_fnAllocate(buffer.Out(), nWidth, nHeight, uint(nBytesPerPixel), 0);
  dprintf("[DecodeFromBuffer]allocateImageBuffer, HR = %x", unsigned(hr));
  dprintf("[DecodeFromBuffer]pImageBuffer size = %lld, BPP = %d",
          buffer ? static_cast<long long>(buffer->GetWidth()) * buffer->GetHeight() * uint(nBytesPerPixel) : 0LL,
          nBytesPerPixel);
  RecordIfFailed(hr);
  if (!buffer) return nullptr;

  tagDecodeParam request;
  // Only the format, the thread count and the base layout are filled in; every other field of the
  // request keeps its default. This path sets no raw options and attaches no raw-source data.
  request.nFormat = int32_t(nFormat);
  request.nThreadCount = nThreadCount;
  ImageLock lock(buffer.Get());
  tagImageData data;
  if (!FillRecord(&data, lock.Data(), lock.Width(), lock.Height(), uint(nBytesPerPixel))) {
    m_fnSetLastErrorHr(PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT);
    return nullptr;
  }
  request.stBaseInfo = data.stBaseInfo;

  // The encoded bytes stay locked until the method returns, so that pointer and size remain valid
  // for the whole decode.
  EncodeLock encoded(pEncoded);
  hr = m_fnTranslateImgCodecErrorCode(
      m_pImageCodec->Decode(encoded.Data(), encoded.Size(), &request, &data));
  if (hr < 0) {
    m_fnSetLastErrorHr(hr);
    return nullptr;
  }
  VxColorProfile profile;  // sRGB, gamma-encoded
  // The profile is attached whatever colour data the codec may have left in `data`; Decode, in
  // contrast, builds its profile from that data.
  buffer->SetProfileContext(&profile);
  return buffer.Detach();
}

bool PyCodecBridge::CancelRAWDecode() {
  // With no codec there is nothing to stop, and that counts as success.
  if (!m_pImageCodec) return true;
  const HRESULT hr = m_fnTranslateImgCodecErrorCode(m_pImageCodec->Cancel());
  if (hr < 0) {
    m_fnSetLastErrorHr(hr);
    return false;
  }
  // Set only when the codec has accepted the request. Decode looks at the flag after a failed
  // decode and then reports PY_VxQEL_E_DECODE_CANCEL in place of the codec's own code.
  m_bRawDecodeCancelled = true;
  return true;
}

// --- Encoding, stretching and rotation ------------------------------------

HRESULT PyCodecBridge::m_fnPyObjectToEncodeParam(PyObject* options, uint nFormat,
                                                 tagEncodeParam* pRequest) {
  if (!options) {
    VxPrintNullPointer("pPyoParameter");
    return E_POINTER;
  }
  if (!pRequest) return E_POINTER;
  pRequest->nFormat = int32_t(nFormat);
  // Only PNG and JPEG can be encoded to memory. For any other format no option is read, and
  // EncodeToBuffer answers null without recording a code.
  if (nFormat != Vx_IMAGE_FORMAT_PNG && nFormat != Vx_IMAGE_FORMAT_JPEG) return E_NOTIMPL;
  // These keys are capitalised, unlike the lower-case ones of the decode options, and the lookup
  // is case-sensitive: "quality" would be ignored here.
  ReadIntOption(options, "Quality", &pRequest->nQuality);
  ReadIntOption(options, "BytesPerPixel", &pRequest->nBytesPerPixel);
  ReadIntOption(options, "ThreadCount", &pRequest->nThreadCount);
  return S_OK;
}

IEncodeBuffer* PyCodecBridge::EncodeToBuffer(CQELImageBuffer* pBuffer, uint nFormat,
                                             PyObject* options) {
  CODEC_CALL_OR(nullptr);
  if (!m_pImageCodec || !pBuffer) return nullptr;
  tagEncodeParam request;  // the defaults: sRGB, quality 0, 3 bytes per pixel
  // Has to come before the interpreter lock is given up, since it reads the script's dictionary.
  // Anything but S_OK ends the call, and a null `options` is refused instead of being read as
  // empty.
  if (m_fnPyObjectToEncodeParam(options, nFormat, &request) != S_OK) return nullptr;
  PyAutoUnlock unlock;

  ImageLock lock(pBuffer);
  tagImageData source, target;
  if (!FillRecord(&source, lock.Data(), lock.Width(), lock.Height(), pBuffer->GetBytesPerPixel()))
    return nullptr;
  // Encoding takes two passes. The first starts with a size of 0 and leaves the required size in
  // target.nSize; the second, after the allocation, writes the bytes. Source and request must stay
  // the same between them, or the size would no longer fit the output.
  target.nSize = 0;
  HRESULT hr = m_fnTranslateImgCodecErrorCode(m_pImageCodec->Encode(&source, &request, &target));
  if (hr < 0) {
    dprintf("[EncodeToBuffer] HR = %x", unsigned(hr));
    m_fnSetLastErrorHr(hr);
    return nullptr;
  }

  EncodeRef encoded;
  // An encoded size the 32-bit buffer size cannot hold is refused, not cut
  // short: the second codec call would write past a truncated buffer.
  if (m_Allocator && target.nSize >= 0 && target.nSize <= int64_t(UINT_MAX)) {
    // The narrowing to 32 bits loses nothing, because the condition above has already bounded the
    // size.
    const HRESULT allocated = m_Allocator->allocateEncodeBuffer(encoded.Out(), uint(target.nSize));
    dprintf("[EncodeToBuffer]allocateEncodeBuffer, HR = %x", unsigned(allocated));
    dprintf("[EncodeToBuffer]pEncodeBuffer size = %u", encoded ? encoded->GetSize() : 0u);
  }
  if (!encoded) return nullptr;

  {
    EncodeLock out(encoded.Get());
    target.pData = static_cast<uint8_t*>(out.Data());
    // The second pass is told the real size of the buffer it writes into, taken from the locked
    // buffer and not from the first answer.
    target.nSize = out.Size();
    hr = m_pImageCodec->Encode(&source, &request, &target);
  }
  hr = m_fnTranslateImgCodecErrorCode(hr);
  if (hr < 0) {
    m_fnSetLastErrorHr(hr);
    return nullptr;
  }
  return encoded.Detach();
}

void PyCodecBridge::EncodeToFile(CQELImageBuffer* pBuffer, const WCHAR* wszPath) {
  CODEC_CALL_OR();
  if (!m_pImageCodec || !pBuffer || !wszPath) return;
  PyAutoUnlock unlock;
  HRESULT hr;
  {
    ImageLock lock(pBuffer);
    // The buffer's own layout: reading it as four bytes per pixel would run
    // past the end of a 1- or 3-byte buffer and garble a 6- or 8-byte one.
    const uint bpp = pBuffer->GetBytesPerPixel();
    tagImageData source;
    if (!FillRecord(&source, lock.Data(), lock.Width(), lock.Height(), bpp)) {
      m_fnSetLastErrorHr(PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT);
      return;
    }
    tagEncodeParam request;
    request.nFormat = Vx_IMAGE_FORMAT_JPEG;
    request.nOutputColorSpace = VXCOLOR_SRGB;
    request.nQuality = 100;
    request.nBytesPerPixel = int32_t(bpp);
    hr = m_pImageCodec->Encode(&source, &request, wszPath, 0, nullptr);
  }
  // The method returns nothing, so the thread's last error is the only way for a script to learn
  // that writing failed.
  RecordIfFailed(m_fnTranslateImgCodecErrorCode(hr));
}

CQELImageBuffer* PyCodecBridge::Stretch(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                                        int nMethod, PyObject* rect, int nQuality) {
  CODEC_CALL_OR(nullptr);
  if (!pBuffer || !m_pImageTransform) return nullptr;
  const uint sourceWidth = pBuffer->GetWidth(), sourceHeight = pBuffer->GetHeight();
  if (sourceWidth == 0 || sourceHeight == 0 || nWidth <= 0 || nHeight <= 0) return nullptr;

  // Without a rectangle the whole source is used.
  int x = 0, y = 0, rectWidth = int(sourceWidth), rectHeight = int(sourceHeight);
  if (rect && rect != Py_None) {
    if (!PyTuple_Check(rect) || !PyArg_ParseTuple(rect, "iiii", &x, &y, &rectWidth, &rectHeight)) {
      // A malformed rectangle is this call's failure, not a script exception.
      PyErr_Clear();
      m_fnSetLastErrorHr(PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT);
      return nullptr;
    }
  }
  // The choice compares the target with the rectangle and not with the whole source: cutting 400 x
  // 300 out of a 4000 x 3000 image for an 800 x 600 target is an enlargement.
  if (nQuality == -1)
    nQuality = m_fngetStretchQualityByMethod(nMethod, rectWidth, rectHeight, nWidth, nHeight);
  tagStretchParam request;
  request.nMode = 1;
  request.nQuality = nQuality;
  request.nLeft = x;
  request.nTop = y;
  // The right and bottom edges are inclusive: x = 10 with a width of 100 ends at 109. The sum is
  // taken in 64 bits, so large script values cannot overflow an int.
  request.nRight = int64_t(x) + rectWidth - 1;
  request.nBottom = int64_t(y) + rectHeight - 1;

  PyAutoUnlock unlock;
  const uint bpp = pBuffer->GetBytesPerPixel();
  ImageRef target;
  HRESULT hr = m_fnAllocate(target.Out(), uint(nWidth), uint(nHeight), bpp, 0);
  dprintf("[Stretch] allocateImageBuffer, HR = %x", unsigned(hr));
  dprintf("[Stretch] Src : 0x%lx, pOutImageBuffer size = %d",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pBuffer)),
          target ? int(target->GetWidth() * target->GetHeight() * bpp) : 0);
  RecordIfFailed(hr);
  if (!target) return nullptr;

  // The lambda captures `request` by reference, which is sound because TransformInto runs it
  // before returning.
  TransformInto(pBuffer, target, bpp, [&](tagImageData* in, tagImageData* out) {
    return m_pImageTransform->Stretch(in, out, &request);
  });
  // After a failed transform TransformInto has already emptied `target`, so this hands back null
  // without a check of its own.
  return target.Detach();
}

CQELImageBuffer* PyCodecBridge::RotateBuffer(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                                             float fAngle) {
  CODEC_CALL_OR(nullptr);
  // The size comes from the script and is checked before use: a negative
  // one would reach the allocator as an unsigned size of thousands of
  // millions, and the transform refuses an empty target anyway.
  if (!pBuffer || !m_Allocator || !m_pImageTransform || nWidth <= 0 || nHeight <= 0)
    return nullptr;
  // This one operation keeps the interpreter lock for its whole run.
  const uint bpp = pBuffer->GetBytesPerPixel();
  // The target is allocated with the source's allocation type, so both share one layout and a
  // single `planar` flag can describe them.
  const int allocateType = pBuffer->GetAllocateType();
  ImageRef target;
  HRESULT hr = m_fnAllocate(target.Out(), uint(nWidth), uint(nHeight), bpp, allocateType);
  if (!target) {
    dprintf("[RotateBuffer] allocate output buffer fail(%x)", unsigned(hr));
    return nullptr;
  }

  // A planar buffer is reached plane by plane: one channel per plane, of 1
  // byte for 8-bit pixels and 2 for 16-bit ones.
  int channelBytes = 0;
  // channelBytes stays 0 for a byte-type buffer, and that zero later stands for "not planar".
  if (allocateType != BUFFER_ALLOCATE_TYPE_BYTE) {
    if (bpp == 3 || bpp == 4)
      channelBytes = 1;
    else if (bpp == 6 || bpp == 8)
      channelBytes = 2;
    else {
      dprintf("[RotateBuffer] unsupported BPP %d", int(bpp));
      return nullptr;
    }
  }
  {
    ImageLock from(pBuffer), to(target.Get());
    tagImageData source, result;
    const bool planar = channelBytes != 0;
    const uint unit = planar ? uint(channelBytes) : bpp;
    if (FillRecord(&source, from.Data(), from.Width(), from.Height(), unit) &&
        FillRecord(&result, to.Data(), uint(nWidth), uint(nHeight), unit)) {
      // FillRecord worked with the size of one channel for planar data, so the full pixel size is
      // put back here. For a planar 6-byte pixel and a width of 100, the stride is 200 and the
      // size covers one plane, while nBytesPerPixel says 6.
      source.stBaseInfo.nBytesPerPixel = result.stBaseInfo.nBytesPerPixel = int32_t(bpp);
      if (planar) {
        pBuffer->GetPlanarBuffer(source.ppTable);
        target->GetPlanarBuffer(result.ppTable);
      } else {
        pBuffer->GetStrideTable(source.ppTable);
        target->GetStrideTable(result.ppTable);
      }
      // Tells the transform how to read ppTable, which was filled with planes or with the stride
      // table just above; flag and table must agree.
      source.bPlanar = result.bPlanar = planar;
      hr = m_pImageTransform->Rotate(&source, &result, double(fAngle));
    } else {
      hr = PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT;
    }
    if (hr >= 0) CopyColourData(pBuffer, target.Get());
  }
  if (hr < 0) {
    m_fnSetLastErrorHr(hr);
    return nullptr;
  }
  return target.Detach();
}

CQELImageBuffer* PyCodecBridge::RotateBuffer(CQELImageBuffer* pBuffer,
                                             Vx_IMAGE_ORIENTATION eOrientation) {
  CODEC_CALL_OR(nullptr);
  if (!pBuffer) return nullptr;
  PyAutoUnlock unlock;
  const int orientation = int(eOrientation);
  if (orientation < 2 || orientation > 8) {
    // Upright already. The caller gets its own reference, so releasing both
    // the source and this answer frees the buffer once, not twice.
    pBuffer->AddRef();
    return pBuffer;
  }
  // Checked only after the upright case, which needs no plug-in and so works even when the
  // transform did not load.
  if (!m_pImageTransform) return nullptr;
  const uint bpp = pBuffer->GetBytesPerPixel();
  uint width = pBuffer->GetWidth(), height = pBuffer->GetHeight();
  // Orientations 5 to 8 exchange the sides: a 4000 x 3000 source with orientation 6 needs a 3000 x
  // 4000 target, while orientation 3 keeps 4000 x 3000.
  if (orientation >= 5) std::swap(width, height);  // a quarter turn
  ImageRef target;
  HRESULT hr = m_fnAllocate(target.Out(), width, height, bpp, 0);
  dprintf("[Rotate]allocateImageBuffer, HR = %x", unsigned(hr));
  dprintf("[Rotate]pOutImageBuffer size = %lld, nRotation:%d",
          static_cast<long long>(width) * height * bpp, orientation);
  RecordIfFailed(hr);
  if (!target) return nullptr;

  hr = TransformInto(pBuffer, target, bpp, [&](tagImageData* in, tagImageData* out) {
    return m_pImageTransform->Rotate(in, out, eOrientation);
  });
  if (hr < 0) dprintf("[Rotate]FAIL !! , HR = %x", unsigned(hr));
  return target.Detach();
}

// --- Thumbnails, properties and colour profiles ---------------------------

HRESULT PyCodecBridge::m_fnGetOriginalImageSize(const WCHAR* wszPath, int nFormat, int* pWidth,
                                                int* pHeight) {
  if (!m_pMetadataControl || !pWidth || !pHeight) return E_POINTER;
  *pWidth = *pHeight = 0;
  IImageInfo* info = nullptr;
  HRESULT hr = m_pMetadataControl->GetMetadata(wszPath, VX_META_GROUP_FILE_INFO,
                                               m_fngetVxFormat(nFormat), &info);
  if (hr != 0 || !info) {
    if (info) info->Release();
    // A positive code is passed on with both sizes still 0. GetThumbnail does not treat that as a
    // failure, but its size comparison then ends the call, since any thumbnail is larger than 0.
    return hr != 0 ? hr : PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT;
  }
  hr = PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT;
  const auto* list = static_cast<const CMETADATA_INFO_LIST*>(info->GetPtr());
  if (info->GetInfoType() == VX_IMAGE_INFO_METADATA_LIST && list) {
    int width = 0, height = 0;
    for (int32_t i = 0; i < list->nCount && list->pItems; ++i) {
      const tagMetadataInfo& item = list->pItems[i];
      // Only file-information items that have a value of at least four bytes are read; shorter
      // ones are passed over.
      const bool sized = item.nGroup == VX_META_GROUP_FILE_INFO && item.pValue &&
                         item.nLength >= sizeof(int32_t);
      int32_t value = 0;
      // Copying the bytes avoids relying on the alignment of pValue, which a cast to int32_t would
      // need.
      if (sized) std::memcpy(&value, item.pValue, sizeof value);
      // The search ends at the first other item after both sizes are known. Until then a repeated
      // width or height replaces the earlier value.
      if (sized && item.nTag == VX_FILEINFO_WIDTH)
        width = value;
      else if (sized && item.nTag == VX_FILEINFO_HEIGHT)
        height = value;
      else if (width != 0 && height != 0)
        break;
    }
    if (width == 0 || height == 0) {
      dprintf("[m_fnGetOriginalImageSize]file size fail = 0 (%d, %d)", width, height);
    } else {
      *pWidth = width;
      *pHeight = height;
      hr = S_OK;
    }
  }
  // The list was reached through `info`, so this comes last, after both sizes have been copied
  // out.
  info->Release();
  return hr;
}

CQELImageBuffer* PyCodecBridge::GetThumbnail(const WCHAR* /*wszIgnored*/, const WCHAR* wszPath,
                                             int nFormat, int /*nIgnored*/, enum Vx_THUMBNAIL_TYPE eType,
                                             int nWidth, int nHeight) {
  CODEC_CALL_OR(nullptr);
  PyAutoUnlock unlock;
  if (!m_pMetadataControl || !wszPath) return nullptr;
  std::unique_ptr<tagThumbnailParam> param(new (std::nothrow) tagThumbnailParam());
  if (!param) return nullptr;
  param->bFlag = false;
  param->nWidth = nWidth;
  param->nHeight = nHeight;
  param->nType = int32_t(eType);
  const int32_t format = m_fngetVxFormat(nFormat);

  // The code in hand when a step fails; recorded when negative.
  auto fail = [](HRESULT hr) -> CQELImageBuffer* {
    RecordIfFailed(hr);
    return nullptr;
  };
  tagImageData thumb;
  // The first of two calls passes no pixel memory and serves to learn the thumbnail's size; the
  // second fills the memory allocated from that size.
  thumb.pData = nullptr;
  thumb.nSize = 0;
  HRESULT hr = m_pMetadataControl->GetThumbnail(wszPath, format, &thumb, param.get());
  const int thumbWidth = thumb.stBaseInfo.nWidth, thumbHeight = thumb.stBaseInfo.nHeight;
  if (hr < 0 || thumbWidth <= 0 || thumbHeight <= 0) {
    dprintf("[GetThumbnail] Init fail! Image size = (%d, %d), Err code:0x%x", thumbWidth, thumbHeight, unsigned(hr));
    // When the call succeeded but reported an empty size, the code is not negative, so the caller
    // gets null and the last error stays as it was.
    return fail(hr);
  }
  int imageWidth = 0, imageHeight = 0;
  hr = m_fnGetOriginalImageSize(wszPath, format, &imageWidth, &imageHeight);
  if (hr < 0) {
    dprintf("[GetThumbnail] get file size fail, 0x%x", unsigned(hr));
    return fail(hr);
  }
  // One side that is not smaller is enough to refuse: a 1920 x 1080 thumbnail of a 1920 x 1280
  // image is turned down for its width. Past this test imageHeight is at least 2, so the ratio
  // below never divides by zero.
  if (thumbWidth >= imageWidth || thumbHeight >= imageHeight) {
    dprintf("[GetThumbnail] thumbnail size >= file size ");
    return fail(S_OK);
  }

  // The pixels are requested as packed 4-byte pixels: a 160 x 120 thumbnail has a stride of 640
  // and takes 76,800 bytes.
  thumb.stBaseInfo.nBytesPerPixel = 4;
  thumb.stBaseInfo.nStride = 4 * thumbWidth;
  thumb.nSize = int64_t(thumb.stBaseInfo.nStride) * thumbHeight;
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(thumb.nSize)]);
  if (!pixels) {
    dprintf("[GetThumbnail] ImgData Buffer(size:%lld) allocation fail!", static_cast<long long>(thumb.nSize));
    return fail(S_OK);
  }
  thumb.pData = pixels.get();
  hr = m_pMetadataControl->GetThumbnail(wszPath, format, &thumb, param.get());
  if (hr < 0) {
    dprintf("[GetThumbnail] get thumbnail image fail! %x", unsigned(hr));
    return fail(hr);
  }

  // Cut the thumbnail to the main image's shape, centred.
  int top = 0, left = 0, cropWidth = thumbWidth, cropHeight = thumbHeight;
  // The crop starts as the whole thumbnail and is narrowed to the ratio. For a 3000 x 2000 image
  // the ratio is 1.5, so a 160 x 120 thumbnail keeps its width and about 107 of its rows.
  m_fnGetCropRect(&top, &left, &cropWidth, &cropHeight, double(imageWidth) / imageHeight);
  // These limits keep the crop inside the thumbnail with at least one pixel each way. With a left
  // edge of 20 and a width of 150 in a 160-pixel row, the width becomes 140.
  top = std::min(top, thumbHeight - 1);
  left = std::min(left, thumbWidth - 1);
  if (left + cropWidth > thumbWidth) cropWidth = thumbWidth - left;
  if (top + cropHeight > thumbHeight) cropHeight = thumbHeight - top;

  ImageRef result;
  hr = m_fnAllocate(result.Out(), uint(cropWidth), uint(cropHeight), 4, 0);
  dprintf("[GetThumbnail]allocateImageBuffer, HR = %x", unsigned(hr));
  dprintf("[GetThumbnail]pImageBuffer size = %d", cropWidth * cropHeight * 4);
  if (hr < 0 || !result) {
    dprintf("[GetThumbnail] Buffer allocation fail! (0x%x)", unsigned(hr));
    return fail(hr);
  }
  {
    ImageLock lock(result.Get());
    CropTarget crop;
    crop.pData = lock.Data();
    crop.nWidth = cropWidth;
    crop.nHeight = cropHeight;
    crop.nBytesPerPixel = 4;
    hr = m_fnCropImgDataBuffer(&thumb, left, top, &crop);
  }
  if (hr < 0) return fail(hr);
  return result.Detach();
}

PyObject* PyCodecBridge::GetThumbnailPropertyList(const WCHAR* wszPath, int nFormat) {
  // The answer while closing is a new reference to None, because the caller owns whatever this
  // method returns.
  CODEC_CALL_OR(Py_NewRef(Py_None));
  if (!m_pMetadataControl || !wszPath) Py_RETURN_NONE;
  std::unique_ptr<CTHUMBNAIL_PROPERTY_LIST> list(new (std::nothrow) CTHUMBNAIL_PROPERTY_LIST());
  if (!list) Py_RETURN_NONE;
  list->nListType = 2;
  PyObject* result = PyList_New(0);
  if (!result) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  // No Python object may be touched while the interpreter lock is given up, so the block only
  // notes how it ended and the result is handled once the lock is back.
  enum { kFilled, kEmpty, kNoMemory } outcome = kFilled;
  {
    PyAutoUnlock unlock;
    const int32_t format = m_fngetVxFormat(nFormat);
    HRESULT hr = m_pMetadataControl->GetThumbnailPropertyList(wszPath, format, list.get());
    if (hr < 0 || list->nCount <= 0) {
      // A file without thumbnails leaves 0 as the last error.
      m_fnSetLastErrorHr(hr);
      outcome = kEmpty;
    } else {
      // The first call supplied the count; the entries are zeroed and the second call fills them.
      list->pList = new (std::nothrow) tagThumbnailProperty[size_t(list->nCount)]();
      if (!list->pList) {
        outcome = kNoMemory;
      } else {
        hr = m_pMetadataControl->GetThumbnailPropertyList(wszPath, format, list.get());
        if (hr < 0) {
          m_fnSetLastErrorHr(hr);
          outcome = kEmpty;
        }
      }
    }
  }
  if (outcome == kNoMemory) {
    Py_DECREF(result);
    Py_RETURN_NONE;
  }
  // This covers both a file without thumbnails and a failed query: the script gets an empty list,
  // and the last error tells the two apart.
  if (outcome == kEmpty) return result;
  for (int32_t i = 0; i < list->nCount; ++i) {
    const tagThumbnailProperty& entry = list->pList[i];
    // Scripts look the values up by these exact strings, so changing a spelling changes what they
    // see.
    const struct {
      const char* key;
      int32_t value;
    } fields[] = {{"nType", entry.nType},
                  {"nWidth", entry.nWidth},
                  {"nHeight", entry.nHeight},
                  {"nOrirntation", entry.nOrientation}};
    PyObject* dict = PyDict_New();
    if (!dict) break;
    for (const auto& f : fields) {
      // Values go out as unsigned 32-bit numbers: a field of -1 reaches the script as 4294967295.
      PyObject* value = PyLong_FromUnsignedLong(uint32_t(f.value));
      // The dictionary takes its own reference to the value, so the one made here is dropped right
      // after; the list below treats each dictionary the same way.
      if (value) PyDict_SetItemString(dict, f.key, value);
      Py_XDECREF(value);
    }
    PyList_Append(result, dict);
    Py_DECREF(dict);
  }
  PyErr_Clear();  // a failed append leaves a shorter list, not an exception
  return result;
}

VxColorProfile* PyCodecBridge::GetColorProfile(const WCHAR* wszPath, uint nFormat) {
  CODEC_CALL_OR(nullptr);
  if (!m_pImageCodec) return nullptr;
  // The interpreter lock stays taken for this call.
  // Three curve tables of 4096 values: kept off the stack.
  std::unique_ptr<tagColorSpaceInfo> info(new (std::nothrow) tagColorSpaceInfo());
  if (!info) return nullptr;
  const HRESULT hr = m_fnTranslateImgCodecErrorCode(
      m_pImageCodec->GetColorProfile(wszPath, m_fngetVxFormat(int(nFormat)), info.get()));
  if (hr < 0) {
    dprintf("[GetColorProfile]Fail, HR = %x", unsigned(hr));
    m_fnSetLastErrorHr(hr);
    return nullptr;
  }
  VxColorProfile* profile = new (std::nothrow) VxColorProfile();
  if (!profile) return nullptr;
  m_fnCopyColorContext(profile, info.get());
  dprintf("[GetColorProfile]Success!! cs=%d, gamma:%f", profile->nSpaceType, profile->fGammaR);
  return profile;
}

HRESULT PyCodecBridge::SetCodecLibrary(uint nFormat, uint nInterface, uint nCodec) {
  if (!m_pImageCodec) {
    VxPrintNullPointer("m_pImageCodec");
    return E_POINTER;
  }
  // The codec's code is returned as it is, neither translated nor kept as the thread's last error.
  return m_pImageCodec->SetCodecLibrary(int32_t(nFormat), nInterface, int32_t(nCodec));
}

int PyCodecBridge::GetCodecLibrary(uint nFormat, uint nInterface) {
  if (!m_pImageCodec) {
    VxPrintNullPointer("m_pImageCodec");
    return 0;
  }
  int32_t codec = 0;
  const HRESULT hr = m_pImageCodec->GetCodecLibrary(int32_t(nFormat), nInterface, &codec);
  // A failed query and a missing codec both answer 0, so the result alone does not tell them from
  // a codec numbered 0.
  return hr < 0 ? 0 : codec;
}
