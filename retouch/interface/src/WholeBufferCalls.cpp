// The retouch core object's older whole-buffer family: one caller buffer in,
// one out, no registered image. The frames convert the caller's records into
// 16-bit working buffers, hand them to one worker and write the working
// output back.
//
// A frame keeps track of the working memory it made and frees exactly that:
// a worker may exchange the two working records, and a working record may
// point into either caller buffer. Two-buffer forms need an output of the
// input's size; every copy and every view stays inside its own buffer, laid
// out with that buffer's stride.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "retouch/interface/ImageRetouch.h"
#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/tone/ToneLevelControl.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/effect/detail/Sharpness.h"

// __PRETTY_FUNCTION__ expands where the macro is used, so it has to stand in the method body;
// inside a worker lambda it would print the lambda's name. Some early error returns skip the
// closing line, so entry and end lines do not pair up in every trace.
#define VX_ENTRY(phase) DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, phase)

namespace {

// The range is half open: for a block of 800 bytes, offset 799 is inside and offset 800 is not. A
// null on either side answers false, so a buffer that was not made is not taken for the caller's
// memory.
bool Within(const void* p, const BYTE* begin, int64_t nBytes) {
  const BYTE* b = static_cast<const BYTE*>(p);
  return b && begin && b >= begin && b < begin + nBytes;
}

bool Within(const void* p, const tagBufferData& caller) {
  // The height is widened before the multiplication, since rows times bytes per row can exceed an
  // int for a large image.
  return Within(p, caller.pBuffer, static_cast<int64_t>(caller.nHeight) * caller.nStride);
}

// Each row of a chunked buffer has its own pointer and the rows need not be adjacent, so one range
// from the first row to the last would be wrong. Every row is tested by itself, its padding
// included.
bool Within(const void* p, const tagBufferDataChunk& caller) {
  if (!caller.ppBuffer) return false;
  for (int y = 0; y < caller.nHeight; ++y)
    if (Within(p, caller.ppBuffer[y], caller.nStride)) return true;
  return false;
}

// The working memory one call made.
class OwnedBlocks {
 public:
  OwnedBlocks() = default;
  ~OwnedBlocks() {
    // Blocks are released with free, so whatever enters m_blocks must come from malloc or calloc.
    // Running in the destructor covers every return path of a frame without a cleanup step at each
    // return.
    for (PIXEL* p : m_blocks) std::free(p);
  }
  // A copy would hold the same pointers, and both destructors would free them.
  OwnedBlocks(const OwnedBlocks&) = delete;
  OwnedBlocks& operator=(const OwnedBlocks&) = delete;

  template <typename Caller>
  void Adopt(const tagPixelBuffer& px, const Caller& caller) {
    // A preparation may point the working record straight into the caller's buffer; such a pointer
    // is not ours to free. The test covers just the buffer passed as caller, so each record must
    // be adopted with the buffer it was prepared from.
    if (px.pBuffer && !Within(px.pBuffer, caller)) m_blocks.push_back(px.pBuffer);
  }
  // A block that another owner freed.
  void Forget(PIXEL* p) { m_blocks.erase(std::remove(m_blocks.begin(), m_blocks.end(), p), m_blocks.end()); }
  // The stride counts PIXEL elements, not bytes. The block is zeroed, so pixels a worker leaves
  // alone read as 0 and not as old heap content. Null means an unusable size or no memory, and in
  // both cases nothing is registered.
  PIXEL* Make(int nStride, int nHeight) {
    if (nStride <= 0 || nHeight <= 0) return nullptr;
    auto* p = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(nStride) * static_cast<size_t>(nHeight), sizeof(PIXEL)));
    if (p) m_blocks.push_back(p);
    return p;
  }

 private:
  std::vector<PIXEL*> m_blocks;
};

// Four channels is also what View and CopyRows assume when they step by 4 per pixel. The other
// fields keep the defaults of the type until a preparation fills them.
tagPixelBuffer WorkingRecord() {
  tagPixelBuffer px;
  px.nChannelNumber = 4;
  return px;
}

// Strides and pixel formats may still differ; PrepareBoth and WriteBack deal with those.
bool SameSize(const tagBufferData& a, const tagBufferData& b) {
  return a.nWidth == b.nWidth && a.nHeight == b.nHeight;
}

// A working buffer into the caller's buffer: the same size, copied (16-bit)
// or narrowed to the low byte (8-bit). Memory of the caller's is not
// released; nothing is done when the record already is the caller's memory.
HRESULT WriteBack(tagBufferData& output, const tagPixelBuffer& px) {
  // The size test also rejects a working record that a worker has exchanged for one of another
  // size. An unprepared WorkingRecord() ends here as well, and the frames use that to get the
  // failed write-back logged after a failed preparation.
  if (!px.pBuffer || px.nWidth != output.nWidth || px.nHeight != output.nHeight) return E_FAIL;
  // The worker wrote into the caller's memory directly, so copying would read and write the same
  // rows.
  if (Within(px.pBuffer, output)) return S_OK;
  if (!output.pBuffer) return E_POINTER;
  const int w = output.nWidth, h = output.nHeight;
  // For 16-bit output the byte stride is halved to count PIXEL elements: 800 bytes become 400. The
  // 8-bit branch passes the stride as it is, since there one element is one byte.
  if (output.ePixelFormat == PIXEL_ARGB64)
    return ARGB_Transform_ROI<PIXEL, PIXEL>(0, 0, w, h, px.nStride, px.pBuffer, 0, 0, w, h, output.nStride / 2,
                                            reinterpret_cast<PIXEL*>(output.pBuffer));
  if (output.ePixelFormat == PIXEL_ARGB32)
    return ARGB_Transform_ROI<PIXEL, BYTE>(0, 0, w, h, px.nStride, px.pBuffer, 0, 0, w, h, output.nStride,
                                           output.pBuffer);
  return E_FAIL;
}

// The two-buffer write-back, with the line the buffer control's combined
// write-back writes for its output half.
HRESULT WriteBackPair(tagBufferData& output, const tagPixelBuffer& px) {
  // Logs and also returns the failure; the frames then log it a second time through _ChkHrNoRtnAs_
  // with their own text. One failed write-back therefore leaves two lines.
  const HRESULT hr = WriteBack(output, px);
  if (hr < 0)
    DebugMsg("[Assert] m_fnPostProcessOutputBuffer(bufferOut, pixelBufferOut) , Error! hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

// The region of a working buffer, or false when it is empty or leaves it.
bool RegionOf(const tagPixelBuffer& px, RECT& r) {
  // r is filled even when the answer is false, so use it after true alone. Right and bottom are
  // exclusive: in a buffer of 100 x 80, {10, 20, 60, 70} is accepted, an all-zero rectangle is
  // refused as empty, and a right edge of 101 is refused as outside.
  r = px.rectROI;
  return 0 <= r.left && r.left < r.right && r.right <= px.nWidth && 0 <= r.top && r.top < r.bottom &&
         r.bottom <= px.nHeight;
}

// The view shares the pixels of px and owns nothing, so it must not be freed or outlive the block.
// Its stride stays that of the full buffer, which is what lets a worker step from row to row
// inside the region.
tagPixelBuffer View(const tagPixelBuffer& px, const RECT& r) {
  tagPixelBuffer view = px;
  // With a stride of 400 elements and a region starting at left 10, top 20, the offset is 20 * 400
  // + 4 * 10 = 8040 elements. rectROI is not adjusted: it still holds full-buffer coordinates, and
  // RedEyeRecoveryEffect relies on that.
  view.pBuffer = px.pBuffer + static_cast<int64_t>(r.top) * px.nStride + 4 * static_cast<int64_t>(r.left);
  view.nWidth = static_cast<int>(r.right - r.left);
  view.nHeight = static_cast<int>(r.bottom - r.top);
  return view;
}

void CopyRows(const tagPixelBuffer& src, tagPixelBuffer& dst) {
  // The smaller size of the two bounds the copy, and each side advances by its own stride, so
  // buffers with different row padding can be paired. Padding is not copied.
  const int w = std::min(src.nWidth, dst.nWidth), h = std::min(src.nHeight, dst.nHeight);
  for (int y = 0; y < h; ++y)
    std::memcpy(dst.pBuffer + static_cast<int64_t>(y) * dst.nStride, src.pBuffer + static_cast<int64_t>(y) * src.nStride,
                static_cast<size_t>(w) * 4 * sizeof(PIXEL));
}

// Both working buffers for a two-buffer worker: the output laid out like the
// input (a new zeroed block when the caller's strides differ), since the
// workers address both with one stride.
HRESULT PrepareBoth(CBufferControl& control, const tagBufferData& input, const tagBufferData& output,
                    tagPixelBuffer& in, tagPixelBuffer& out, OwnedBlocks& owned, bool& bOutDefined) {
  // Tells the frame whether the output working buffer holds real pixels before any worker has run.
  // It is taken from the pixel format: ARGB64 counts as defined, any other format does not until
  // something has been written.
  bOutDefined = output.ePixelFormat == PIXEL_ARGB64;
  // The buffer control's combined preparation writes these lines; its two
  // halves are called here one by one.
  HRESULT hr = control.m_fnPreProcessInputBuffer(input, in);
  // Adopted before hr is looked at, because a preparation that fails may already have made a
  // block, which would otherwise leak.
  owned.Adopt(in, input);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnPreProcessInputBuffer(bufferIn, pixelBufferIn) , Error! hr=%x", static_cast<unsigned>(hr));
    // The real code is in the log line alone; callers of PrepareBoth get E_FAIL. Running out of
    // memory for the block below gives E_OUTOFMEMORY, but the frames turn any failure into E_FAIL.
    return E_FAIL;
  }
  hr = control.m_fnPreProcessOutputBuffer(output, out);
  owned.Adopt(out, output);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnPreProcessOutputBuffer(bufferOut, pixelBufferOut) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return E_FAIL;
  }
  // Strides differ when, for example, one caller row is padded and the other is not. The new block
  // takes the input's height, which is also the output's, since the callers have established equal
  // sizes first.
  if (out.nStride != in.nStride) {
    PIXEL* block = owned.Make(in.nStride, in.nHeight);
    if (!block) return E_OUTOFMEMORY;
    // Everything but the pointer and the stride is kept from the prepared record. The replaced
    // block, if it was ours, stays registered in owned and is freed with the rest.
    tagPixelBuffer moved = out;
    moved.pBuffer = block;
    moved.nStride = in.nStride;
    // Keeps the caller's existing pixels in the new layout, so that a worker which changes part of
    // the image does not turn the remainder to zeros at write-back.
    if (bOutDefined) CopyRows(out, moved);
    out = moved;
  }
  return S_OK;
}

}  // namespace

// ---- frames ----

// A write-back whose failure is logged with the text its caller spells and
// not returned.
#define _ChkHrNoRtnAs_(call, text)                                                           \
  do {                                                                                       \
    const HRESULT _hr_ = (call);                                                             \
    if (_hr_ < 0) DebugMsg("[Assert] " text " , Error! (No return) hr=%x", static_cast<unsigned>(_hr_)); \
  } while (0)

// Work: HRESULT(tagPixelBuffer& in, tagPixelBuffer* pOut), pOut null for the
// in-place form; views when the input has a region.
template <typename Work>
HRESULT CImageRetouch::m_fnRegionFrame(const tagBufferData& input, tagBufferData& output, Work&& work) {
  // Holds the working memory until the frame returns. Write-backs therefore have to happen inside
  // the frame, as they do here, and no worker may keep a pointer to these buffers.
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord(), out = WorkingRecord();
  HRESULT hr;
  // The single-buffer form: the worker changes the input's working buffer, and that buffer is then
  // written to output. Sizes are not compared up front on this branch; with different sizes the
  // worker still runs, and WriteBack refuses the copy with a log line.
  if (IsInternalInPlace()) {
    hr = m_fnPreProcessInputBuffer(input, in);
    owned.Adopt(in, input);
    if (hr < 0) {
      // The write-back runs after a failed preparation too; it fails as the
      // write-back of a working buffer that was never made, and the output
      // stays as it was (whatever the preparation filled before failing).
      _ChkHrNoRtnAs_(WriteBack(output, WorkingRecord()), "m_fnPostProcessOutputBuffer( output, PixelBufferIn )");
      return E_FAIL;
    }
    RECT r;
    // An empty or out-of-range region falls back to the whole buffer instead of failing. The view
    // aliases in, so the worker's changes show up in the buffer written back below.
    tagPixelBuffer view = RegionOf(in, r) ? View(in, r) : in;
    hr = work(view, static_cast<tagPixelBuffer*>(nullptr));
    // The whole buffer is written, not just the view, so the output also receives the input's
    // pixels around the region. This happens after a failed worker too.
    _ChkHrNoRtnAs_(WriteBack(output, in), "m_fnPostProcessOutputBuffer( output, PixelBufferIn )");
    return hr;
  }
  if (!SameSize(input, output)) return E_INVALIDARG;
  bool bOutDefined = false;
  hr = PrepareBoth(*this, input, output, in, out, owned, bOutDefined);
  if (hr < 0) {  // any failed preparation, its own output block included
    _ChkHrNoRtnAs_(WriteBackPair(output, WorkingRecord()),
                   "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
    return E_FAIL;
  }
  RECT r;
  if (RegionOf(in, r)) {
    // The worker fills just the region, so the surrounding pixels have to come from the input
    // first. From then on the output is defined, and it is written back even if the worker fails:
    // the caller then sees the input image with whatever the worker managed to change.
    CopyRows(in, out);
    bOutDefined = true;
    // Both views use the input's region; the output's own rectROI plays no part. Since PrepareBoth
    // gave both buffers one stride and size, the rectangle is valid in either.
    tagPixelBuffer viewIn = View(in, r), viewOut = View(out, r);
    hr = work(viewIn, &viewOut);
  } else {
    hr = work(in, &out);
  }
  // An output block that nothing wrote is not handed to the caller.
  if (hr >= 0 || bOutDefined)
    _ChkHrNoRtnAs_(WriteBackPair(output, out), "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
  return hr;
}

template <typename Work>
HRESULT CImageRetouch::m_fnWholeFrame(const tagBufferData& input, tagBufferData& output, Work&& work) {
  // Differs from the region frame in two ways: rectROI is ignored, and the in-place switch is not
  // consulted, so two buffers are always prepared.
  if (!SameSize(input, output)) return E_INVALIDARG;
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord(), out = WorkingRecord();
  bool bOutDefined = false;
  HRESULT hr = PrepareBoth(*this, input, output, in, out, owned, bOutDefined);
  if (hr < 0) {  // any failed preparation, its own output block included
    _ChkHrNoRtnAs_(WriteBackPair(output, WorkingRecord()),
                   "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
    return E_FAIL;
  }
  // The worker gets both records by reference and may exchange them. What out describes afterwards
  // is written back, while owned goes by the recorded pointers, so an exchange neither leaks a
  // block nor frees one twice.
  hr = work(in, out);
  // For an 8-bit output a failed worker leaves the caller's buffer untouched. For ARGB64 the
  // write-back runs even then, since the working buffer started out defined.
  if (hr >= 0 || bOutDefined)
    _ChkHrNoRtnAs_(WriteBackPair(output, out), "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
  return hr;
}

template <typename Work>
HRESULT CImageRetouch::m_fnInputFrame(const tagBufferData& input, Work&& work) {
  // For calls that only read the image: there is no output and no write-back. Anything the worker
  // wants to return has to leave through variables its lambda captured.
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord();
  const HRESULT hrPrepare = m_fnPreProcessInputBuffer(input, in);
  owned.Adopt(in, input);
  if (hrPrepare < 0) return E_FAIL;
  return work(in);
}

namespace {

// A worker's result, a failure logged with the worker's call.
HRESULT Logged(HRESULT hr, const char* szCall) {
  // Passes the result through unchanged, so it can wrap a worker call inside a return statement or
  // a conditional expression.
  if (hr < 0) DebugMsg("[Assert] %s , Error! (No return) hr=%x", szCall, static_cast<unsigned>(hr));
  return hr;
}

// Each worker that is not carried answers its absence after its line.
HRESULT Absent(const char* szCall) { return Logged(E_NOTIMPL, szCall); }

// The setting information the whole-buffer calls pass: version 3, pictures.
CSettingInfo Info(_FUNCTION_ID id) {
  // The identifier is the one field that varies. Version and content type are fixed here because
  // the whole-buffer calls carry no record from which they could be taken.
  CSettingInfo info;
  info.eFunctionID = id;
  info.eEffectVersion = EFFECT_VERSION_3;
  info.eContentType = CONTENT_TYPE_PICTURE;
  return info;
}

}  // namespace

// ---- whole-buffer frame: effects not carried (their setting classes come
// with their families) answer E_NOTIMPL after the write-back ----

#define VX_WHOLE_ABSENT(text)                                                                          \
  do {                                                                                                 \
    VX_ENTRY("() entry");                                                                              \
    const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer&) { return Absent(text); }); \
    VX_ENTRY("() end");                                                                                \
    return hr;                                                                                         \
  } while (0)

HRESULT CImageRetouch::AdjustWhiteBalance(const tagBufferData& input, tagBufferData& output,
                                          const tagWBSetting& setting) {
  VX_ENTRY("() entry");
  // The setting object is made outside the frame and captured by reference. That works because the
  // frame calls the worker before it returns; a worker run later would find the object gone.
  CWhiteBalanceSetting cWBSetting(setting);
  const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer& out) {
    return Logged(m_EffectHandler.AdjustWhiteBalance(in, out, cWBSetting),
                  "m_EffectHandler.AdjustWhiteBalance(PixelBufferIn, PixelBufferOut, cWBSetting)");
  });
  VX_ENTRY("() end");
  return hr;
}
HRESULT CImageRetouch::RedEyeRecovery(const tagBufferData& input, tagBufferData& output,
                                      tagRedEyeRecoverySetting& setting) {
  VX_ENTRY("() entry");
  CRedEyeRecoverySetting recoverySetting(setting);
  const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer& out) {
    return Logged(m_EffectHandler.RedEyeRecovery(in, out, recoverySetting),
                  "m_EffectHandler.RedEyeRecovery(PixelBufferIn, PixelBufferOut, recoverySetting)");
  });
  VX_ENTRY("() end");
  return hr;
}
HRESULT CImageRetouch::AdjustToneSetting(const tagBufferData& input, tagBufferData& output,
                                         const tagToneSetting& setting) {
  VX_ENTRY("() entry");
  CToneSetting toneSetting(setting);
  const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer& out) {
    return Logged(m_EffectHandler.AdjustToneSetting(in, out, toneSetting),
                  "m_EffectHandler.AdjustToneSetting(PixelBufferIn, PixelBufferOut, toneSetting)");
  });
  VX_ENTRY("() end");
  return hr;
}
HRESULT CImageRetouch::AdjustClarity(const tagBufferData& input, tagBufferData& output, const tagClaritySetting&) {
  // The frame still runs in full around the absent effect. Different sizes give E_INVALIDARG and a
  // failed preparation E_FAIL, so E_NOTIMPL appears once the buffers were in order. The same holds
  // for the other calls built on this macro.
  VX_WHOLE_ABSENT("m_EffectHandler.AdjustClarity( PixelBufferIn, PixelBufferOut, claritySetting )");
}
HRESULT CImageRetouch::AdjustHSLColor(const tagBufferData& input, tagBufferData& output, const tagHSLColorSetting&) {
  VX_WHOLE_ABSENT("m_EffectHandler.AdjustHSLColor( PixelBufferIn, PixelBufferOut, hslColorSetting )");
}
HRESULT CImageRetouch::RemoveNoise(const tagBufferData& input, tagBufferData& output, const tagDeNoiseSetting&) {
  VX_WHOLE_ABSENT("m_EffectHandler.RemoveNoise(PixelBufferIn, PixelBufferOut, noiseTask)");
}
HRESULT CImageRetouch::SetSharpeness(const tagBufferData& input, tagBufferData& output, const tagSharpenSetting&,
                                     signed char) {
  VX_WHOLE_ABSENT("m_EffectHandler.SetSharpeness(PixelBufferIn, PixelBufferOut, sharpenSetting, bAuto)");
}
HRESULT CImageRetouch::ApplyVignetteEffect(const tagBufferData& input, tagBufferData& output,
                                           const tagVignetteSetting&) {
  VX_WHOLE_ABSENT("m_EffectHandler.ApplyVignetteEffect( PixelBufferIn, PixelBufferOut, vignetteSetting )");
}
HRESULT CImageRetouch::SetBlackWhite(const tagBufferData& input, tagBufferData& output, const tagBWLuminanceSetting&) {
  VX_WHOLE_ABSENT("m_EffectHandler.SetBlackWhite(PixelBufferIn, PixelBufferOut, bwSetting)");
}
HRESULT CImageRetouch::SpotRemove(const tagBufferData& input, tagBufferData& output, const tagSpotRemoveSetting&) {
  VX_WHOLE_ABSENT("m_EffectHandler.SpotRemove(PixelBufferIn, PixelBufferOut, detectSetting)");
}

HRESULT CImageRetouch::AdjustToneLevel(const tagBufferData& input, tagBufferData& output,
                                       const tagToneLevelSetting& setting, signed char) {
  VX_ENTRY("() entry");
  CToneLevelSetting level(setting, Info(FUNCTION_SET_LEVEL));
  const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer& out) {
    return Logged(m_EffectHandler.AdjustToneLevel(in, out, level),
                  "m_EffectHandler.AdjustToneLevel( PixelBufferIn, PixelBufferOut, level )");
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::CropRotate(const tagBufferData& input, tagBufferData& output,
                                  const tagCropRotateSetting& setting) {
  VX_ENTRY("() entry");
  // The rectangle and angle are copied field by field into the handler's setting type. The frame
  // demands an output of the input's size, so an output record sized to a smaller crop is refused
  // with E_INVALIDARG before the handler is called.
  CCropRotateSetting cropRotateTask;
  cropRotateTask.fAngle = setting.fAngle;
  cropRotateTask.nLeft = setting.nLeft;
  cropRotateTask.nTop = setting.nTop;
  cropRotateTask.nWidth = setting.nWidth;
  cropRotateTask.nHeight = setting.nHeight;
  const HRESULT hr = m_fnWholeFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer& out) {
    return Logged(m_EffectHandler.CropRotate(in, out, cropRotateTask),
                  "m_EffectHandler.CropRotate(PixelBufferIn, PixelBufferOut, cropRotateTask)");
  });
  VX_ENTRY("() end");
  return hr;
}

// ---- region frame ----

#define VX_REGION_ABSENT(inplace, twobuffer)                                                         \
  do {                                                                                               \
    VX_ENTRY("() entry");                                                                            \
    const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer* pOut) {   \
      return Absent(pOut ? twobuffer : inplace);                                                     \
    });                                                                                              \
    VX_ENTRY("() end");                                                                              \
    return hr;                                                                                       \
  } while (0)

HRESULT CImageRetouch::WhiteBalanceEffect(const tagBufferData& input, tagBufferData& output,
                                          const tagWBSetting& setting) {
  VX_ENTRY("() entry");
  double dRGBTransform[3][3] = {};
  // Computed once, before any buffer is prepared, because it depends on the setting alone. A
  // failure does not stop the call: the array starts as zeros and the effect still runs with
  // whatever the handler left in it.
  const HRESULT hrMatrix = m_EffectHandler.GetTemperatureEffectMatrix(CWhiteBalanceSetting(setting), dRGBTransform);
  CWhiteBalanceSetting wbSetting(setting);
  HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    return pOut ? Logged(m_EffectHandler.WhiteBalanceEffect(in, *pOut, wbSetting, dRGBTransform),
                         "m_EffectHandler.WhiteBalanceEffect(pixelROIIn, pixelROIOut, wbSetting, dRGBTransform)")
                : Logged(m_EffectHandler.WhiteBalanceEffectInPlace(in, wbSetting, dRGBTransform),
                         "m_EffectHandler.WhiteBalanceEffectInPlace( pixelROIIn, wbSetting, dRGBTransform )");
  });
  // Mixes the matrix error into a result of exactly E_FAIL; other results stay as they are. With a
  // successful matrix the value remains E_FAIL, with the standard E_INVALIDARG it becomes
  // 0x80074057. It stays negative either way, so test the sign and not the value.
  if (hr == E_FAIL) hr = static_cast<HRESULT>(static_cast<unsigned>(hrMatrix) | static_cast<unsigned>(E_FAIL));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::ToneEffect(const tagBufferData& input, tagBufferData& output, const tagToneSetting& setting) {
  VX_ENTRY("() entry");
  CToneSetting toneSetting(setting);
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    return pOut ? Logged(m_EffectHandler.ToneEffect(in, *pOut, toneSetting),
                         "m_EffectHandler.ToneEffect(pixelROIIn, pixelROIOut, toneSetting)")
                : Logged(m_EffectHandler.ToneEffectInPlace(in, toneSetting),
                         "m_EffectHandler.ToneEffectInPlace( pixelROIIn, toneSetting )");
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::ClarityEffect(const tagBufferData& input, tagBufferData& output, const tagClaritySetting&) {
  VX_ENTRY("() entry");
  // The handler's clarity mask maker answers E_NOTIMPL: that is the result,
  // unlogged, and the later steps, which run only after a made mask, do not.
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer*) {
    // The copies carry the input's size and stride but no pixels. Clearing the pointers matters:
    // left as copied, they would direct the mask maker's output into the image itself.
    tagPixelBuffer workBuffer = in, maskBuffer = in;
    workBuffer.pBuffer = maskBuffer.pBuffer = nullptr;
    return m_EffectHandler.CreateClarityMask(in, workBuffer, maskBuffer);
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::LevelEffect(const tagBufferData& input, tagBufferData& output,
                                   const tagToneLevelSetting& setting) {
  VX_ENTRY("() entry");
  CToneLevelSetting level(setting, Info(FUNCTION_SET_LEVEL));
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    // The null test on pOut is what selects the form: the frame passes null when in-place
    // processing is on, and LevelEffectInPlace then changes the input's working buffer.
    const HRESULT hrWork = pOut ? m_EffectHandler.LevelEffect(in, *pOut, level) : m_EffectHandler.LevelEffectInPlace(in, level);
    if (hrWork < 0)
      DebugMsg(pOut ? "[Assert] m_EffectHandler.LevelEffect(pixelROIIn, pixelROIOut, level) , Error! (No return) hr=%x"
                    : "[Assert] m_EffectHandler.LevelEffectInPlace( pixelROIIn, level ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hrWork));
    return hrWork;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::VignetteEffect(const tagBufferData& input, tagBufferData& output,
                                      const tagVignetteSetting& setting) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer*) -> HRESULT {
    // The size comes from the setting's own region, not from the buffer's rectROI.
    const long w = setting.nROIRight - setting.nROILeft, h = setting.nROIBottom - setting.nROITop;
    // Rounds the width up to a multiple of 4: 100 stays 100, 101 becomes 104.
    const long stride = (w + 3) / 4 * 4;
    void* pMask = w > 0 && h > 0 ? std::malloc(static_cast<size_t>(stride) * h * sizeof(PIXEL)) : nullptr;
    // An empty or inverted vignette region ends here as well, because the size test above then
    // leaves pMask null; E_OUTOFMEMORY thus does not prove that memory ran out.
    if (!pMask) return E_OUTOFMEMORY;
    std::free(pMask);
    // The vignette mask and effect come with the finishing family.
    return E_NOTIMPL;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::HSLColorEffect(const tagBufferData& input, tagBufferData& output, const tagHSLColorSetting&) {
  VX_REGION_ABSENT("m_EffectHandler.HSLColorEffectInPlace( pixelROIIn, hslColorSetting )",
                   "m_EffectHandler.HSLColorEffect(pixelROIIn, pixelROIOut, hslColorSetting)");
}

HRESULT CImageRetouch::BlackWhiteEffect(const tagBufferData& input, tagBufferData& output,
                                        const tagBWLuminanceSetting& setting) {
  VX_ENTRY("() entry");
  // The handler works on a local copy, so the caller's const record cannot change whatever
  // parameter type the handler's methods take.
  tagBWLuminanceSetting bwLuminanceSetting = setting;
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    const HRESULT hrWork = pOut ? m_EffectHandler.BlackWhiteEffect(in, *pOut, bwLuminanceSetting)
                                : m_EffectHandler.BlackWhiteEffectInPlace(in, bwLuminanceSetting);
    if (hrWork < 0)
      DebugMsg(pOut ? "[Assert] m_EffectHandler.BlackWhiteEffect( pixelROIIn, pixelROIOut, bwLuminanceSetting ) , "
                      "Error! (No return) hr=%x"
                    : "[Assert] m_EffectHandler.BlackWhiteEffectInPlace( pixelROIIn, bwLuminanceSetting ) , Error! "
                      "(No return) hr=%x",
               static_cast<unsigned>(hrWork));
    return hrWork;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::OvUdExpsrImage(const tagBufferData& input, tagBufferData& output,
                                      const tagtOvUdExposureSetting& expsrSetting) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    // In the in-place form the same record is source and destination, so the analyzer reads from
    // the pixels it is overwriting.
    const HRESULT hrWork = m_ImageAnalyzer.GetOvUdExposureImage(in, pOut ? *pOut : in, expsrSetting);
    if (hrWork < 0)
      DebugMsg(pOut ? "[Assert] m_ImageAnalyzer.GetOvUdExposureImage( pixelROIIn, pixelROIOut, expsrSetting ) , "
                      "Error! (No return) hr=%x"
                    : "[Assert] m_ImageAnalyzer.GetOvUdExposureImage( pixelROIIn, pixelROIIn, expsrSetting ) , "
                      "Error! (No return) hr=%x",
               static_cast<unsigned>(hrWork));
    return hrWork;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::SharpnessEffect(const tagBufferData& input, tagBufferData& output,
                                       const tagSharpenSetting& setting, signed char) {
  VX_ENTRY("() entry");
  CSharpenSetting sharpenSetting(setting, Info(FUNCTION_SET_SHARP));
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    // The handler's mask makers fill none of the record's buffers, so there
    // is nothing of the record to release afterwards.
    SharpnessData sharpnessData{};
    // The steps run in a fixed order on one shared record: create the mask, get it, apply it.
    // Failures of the first two are logged and do not stop the third, which decides the result;
    // sharpnessData starts zeroed, so the effect then finds null or zero fields and not stray
    // values.
    Logged(m_EffectHandler.CreateSharpnessMask(in, sharpenSetting, sharpnessData),
           "m_EffectHandler.CreateSharpnessMask(PixelBufferIn, sharpenSetting, sharpnessData)");
    Logged(m_EffectHandler.GetSharpnessMask(in, sharpenSetting, sharpnessData),
           "m_EffectHandler.GetSharpnessMask(PixelBufferIn, sharpenSetting, sharpnessData)");
    const HRESULT hrWork =
        pOut ? Logged(m_EffectHandler.SharpnessEffect(in, *pOut, sharpenSetting, sharpnessData),
                      "m_EffectHandler.SharpnessEffect(pixelROIIn, pixelROIOut, sharpenSetting, sharpnessData)")
             : Logged(m_EffectHandler.SharpnessEffectInPlace(in, sharpenSetting, sharpnessData),
                      "m_EffectHandler.SharpnessEffectInPlace( pixelROIIn, sharpenSetting, sharpnessData )");
    return hrWork;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::SpotRemoveEffect(const tagBufferData& input, tagBufferData& output,
                                        const tagSpotRemoveSetting&) {
  VX_ENTRY("() entry");
  // Two-buffer form only: with the in-place switch on there is no worker.
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer* pOut) {
    return pOut ? Absent("m_EffectHandler.SpotRemove(pixelROIIn, pixelROIOut, detectSetting)") : E_NOTIMPL;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::RedEyeRecoveryEffect(const tagBufferData& input, tagBufferData& output,
                                            tagRedEyeRecoverySetting& setting) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer& in, tagPixelBuffer* pOut) {
    // in may be a view whose pixels start at the region, but its rectROI still holds the
    // full-buffer position, which is why the origin can be taken from it here.
    const RECT& r = in.rectROI;
    // The centre moves into the region's coordinates, as callers expect.
    if (r.right - r.left > 0 && r.bottom - r.top > 0) {
      // A centre at (120, 90) with a region starting at (100, 50) becomes (20, 40). The caller's
      // own record is changed, so passing the same record to a second call would shift it again;
      // set the centre anew for each call.
      setting.nCx -= static_cast<int>(r.left);
      setting.nCy -= static_cast<int>(r.top);
    }
    CRedEyeRecoverySetting recoverySetting(setting);
    return pOut ? Logged(m_EffectHandler.RedEyeRecoveryEffect(in, *pOut, recoverySetting),
                         "m_EffectHandler.RedEyeRecoveryEffect(pixelROIIn, pixelROIOut, recoverySetting)")
                : Logged(m_EffectHandler.RedEyeRecoveryEffectInPlace(in, recoverySetting),
                         "m_EffectHandler.RedEyeRecoveryEffectInPlace(pixelROIIn, recoverySetting)");
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GradientEffect(const tagBufferData& input, tagBufferData& output, tagGradientSetting& setting) {
  VX_ENTRY("() entry");
  // Accepts counts from 1 to 23; 0 and 24 are refused. The check comes before the frame, so a
  // refused setting leaves the output untouched.
  if (setting.nCount < 1 || setting.nCount > 23) return E_INVALIDARG;
  // The gradient mask maker is not carried: its E_NOTIMPL is the result and
  // the mask effect does not run.
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer*) { return E_NOTIMPL; });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::BrushEffect(const tagBufferData& input, tagBufferData& output, tagBrushSetting& setting,
                                   tagBrushPointArray&) {
  VX_ENTRY("() entry");
  if (setting.nCount < 1 || setting.nCount > 23) return E_INVALIDARG;
  // The brush points would go to the handler's effect information, which it
  // does not keep (E_NOTIMPL, ignored); the brush mask maker is not carried.
  const HRESULT hr = m_fnRegionFrame(input, output, [&](tagPixelBuffer&, tagPixelBuffer*) { return E_NOTIMPL; });
  VX_ENTRY("() end");
  return hr;
}

// ---- over/under-exposure image ----

namespace {

// Regions as the caller gave them, an empty one standing for the whole
// buffer; false when the two differ in size or one leaves its buffer.
template <typename Buffer>
bool RegionOrWhole(const Buffer& b, RECT& r) {
  r = b.rectROI;
  // A rectangle that is empty in just one direction also stands for the whole buffer. An inverted
  // one is treated the same way, while a non-empty one that crosses an edge is kept and refused by
  // the range test below.
  if (!(r.left < r.right) || !(r.top < r.bottom)) r = RECT{0, 0, b.nWidth, b.nHeight};
  // The last two comparisons still matter after the substitution: a buffer of zero width or height
  // yields an empty whole-buffer rectangle, which is refused here.
  return 0 <= r.left && r.right <= b.nWidth && 0 <= r.top && r.bottom <= b.nHeight && r.left < r.right &&
         r.top < r.bottom;
}

// Picks the path in GetOvUdExpsrImage: both rectangles must cover their buffers for the simpler
// whole-buffer preparation.
bool WholeBuffer(const RECT& r, int w, int h) { return r.left == 0 && r.top == 0 && r.right == w && r.bottom == h; }

// The analysis itself, logged when it fails; every form of the call lets
// the caller decide what the failure means for its output.
HRESULT OvUdExposure(CImageAnalyzer& analyzer, const tagPixelBuffer& in, tagPixelBuffer& out,
                     const tagtOvUdExposureSetting& expsrSetting) {
  const HRESULT hr = analyzer.GetOvUdExposureImage(in, out, expsrSetting);
  if (hr < 0)
    DebugMsg("[Assert] m_ImageAnalyzer.GetOvUdExposureImage(PixelBufferIn, PixelBufferOut, expsrSetting) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

HRESULT CImageRetouch::GetOvUdExpsrImage(const tagBufferData& input, tagBufferData& output,
                                         const tagtOvUdExposureSetting& expsrSetting) {
  m_fnRegisterThread();
  VX_ENTRY("() entry");
  const RECT& gi = input.rectROI;
  const RECT& go = output.rectROI;
  RECT ri, ro;
  // The rectangles are compared as given first and then as resolved. An empty rectangle against an
  // explicit {0, 0, 100, 80} is refused although both mean the whole buffer, because 0 and 100
  // differ. The second comparison catches two empty rectangles on buffers of different size.
  if (gi.right - gi.left != go.right - go.left || gi.bottom - gi.top != go.bottom - go.top ||
      !RegionOrWhole(input, ri) || !RegionOrWhole(output, ro) || ri.right - ri.left != ro.right - ro.left ||
      ri.bottom - ri.top != ro.bottom - ro.top) {
    DebugMsg("[GetOvUdExpsrImage] FAIL: Input ROI W, H != Output ROI W, H. ");
    return E_INVALIDARG;
  }
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord(), out = WorkingRecord();
  HRESULT hr;
  // Equal region sizes were established above, so whole regions on both sides mean equal buffer
  // sizes, which PrepareBoth needs.
  if (WholeBuffer(ri, input.nWidth, input.nHeight) && WholeBuffer(ro, output.nWidth, output.nHeight)) {
    bool bOutDefined = false;
    hr = PrepareBoth(*this, input, output, in, out, owned, bOutDefined);
    if (hr < 0) {
      _ChkHrNoRtnAs_(WriteBackPair(output, WorkingRecord()),
                     "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
      VX_ENTRY("() end");
      return E_FAIL;
    }
    hr = OvUdExposure(m_ImageAnalyzer, in, out, expsrSetting);
    if (hr >= 0 || bOutDefined)
      _ChkHrNoRtnAs_(WriteBackPair(output, out), "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
  } else {
    // The input region into a block of its own; the output region through a
    // block of the same layout, written into the output's region after.
    tagBufferData regionIn = input, regionOut = output;
    // Copies of the records, so the resolved rectangles can be set without touching the caller's.
    // They still point at the caller's pixels, so writing through regionOut reaches the real
    // output.
    regionIn.rectROI = ri;
    regionOut.rectROI = ro;
    const tagVxRECT srcROI{ri.left, ri.top, ri.right, ri.bottom};
    // The buffer control's combined region preparation and write-back write
    // these lines; their halves are called here one by one.
    hr = m_fnPreProcessInputBufferROI(regionIn, in, srcROI);
    owned.Adopt(in, input);
    if (hr < 0) {
      DebugMsg("[Assert] m_fnPreProcessInputBufferROI(bufferIn, pixelBufferIn, srcROI) , Error! hr=%x",
               static_cast<unsigned>(hr));
    } else {
      // Taking over the input's layout gives both blocks the same size and stride. The pointer
      // must be replaced at once, since until then out refers to the input's pixels. rectROI keeps
      // the output position, which may differ from the input's.
      out = in;
      out.pBuffer = owned.Make(in.nStride, in.nHeight);
      out.rectROI = ro;
      hr = out.pBuffer ? S_OK : E_OUTOFMEMORY;
      if (hr < 0)
        DebugMsg("[Assert] m_fnPreProcessOutputBufferROI(bufferOut, pixelBufferOut, dstROI, bForceCreateBuffer) , "
                 "Error! hr=%x",
                 static_cast<unsigned>(hr));
    }
    // Nothing was written yet, so the output stays as the caller had it, and there is no
    // write-back to log.
    if (hr < 0) {
      VX_ENTRY("() end");
      return E_FAIL;
    }
    hr = OvUdExposure(m_ImageAnalyzer, in, out, expsrSetting);
    // The output block was made here and holds zeros, none of the caller's pixels. Writing it
    // after a failed analysis would blank the region, so a failure skips the step.
    if (hr >= 0) {
      // The post-processing works on a copy of the record, so that out still holds the block's
      // address if written.pBuffer comes back null. That address is needed to take the block off
      // the list; otherwise the destructor would free it a second time.
      tagPixelBuffer written = out;
      const HRESULT hrBack = m_fnPostProcessOutputBufferROI(regionOut, written);
      if (hrBack < 0)
        DebugMsg("[Assert] m_fnPostProcessOutputBufferROI(bufferOut, pixelBufferOut) , Error! hr=%x",
                 static_cast<unsigned>(hrBack));
      _ChkHrNoRtnAs_(hrBack, "m_fnPostProcessBufferROI(input, output, PixelBufferIn, PixelBufferOut)");
      // The post-processing frees the block it wrote: this call no longer owns it.
      if (!written.pBuffer) owned.Forget(out.pBuffer);
    }
  }
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetOvUdExpsrImageChunk(const tagBufferDataChunk& input, tagBufferDataChunk& output,
                                              const tagtOvUdExposureSetting& expsrSetting) {
  m_fnRegisterThread();
  VX_ENTRY("() entry");
  if (input.nWidth != output.nWidth || input.nHeight != output.nHeight) return E_INVALIDARG;
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord(), out = WorkingRecord();
  // The buffer control's combined chunked preparation and write-back write
  // these lines; their halves are called here one by one.
  HRESULT hr = m_fnPreProcessInputBufferChunk(input, in);
  // As in PrepareBoth, adoption comes before the result is looked at. The chunked form of Within
  // checks the pointer against each caller row.
  owned.Adopt(in, input);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnPreProcessInputBufferChunk(bufferChunkIn, pixelBufferIn) , Error! hr=%x",
             static_cast<unsigned>(hr));
  } else {
    // The output goes through the input preparation on purpose: its working buffer then starts
    // with the output's present pixels. That is why the write-back further down needs no test of
    // the analysis result, as there is always something defined to write.
    hr = m_fnPreProcessInputBufferChunk(output, out);
    owned.Adopt(out, output);
    if (hr < 0)
      DebugMsg("[Assert] m_fnPreProcessInputBufferChunk(bufferChunkOut, pixelBufferOut) , Error! hr=%x",
               static_cast<unsigned>(hr));
  }
  // Covers a failure of either preparation. Both become E_FAIL, and the log tells which one it
  // was.
  if (hr < 0) {
    VX_ENTRY("() end");
    return E_FAIL;
  }
  hr = OvUdExposure(m_ImageAnalyzer, in, out, expsrSetting);
  // Again a copy, so that the original pointer is still known when the post-processing has cleared
  // its own.
  tagPixelBuffer written = out;
  const HRESULT hrBack = m_fnPostProcessOutputBufferChunk(output, written);
  if (hrBack < 0)
    DebugMsg("[Assert] m_fnPostProcessOutputBufferChunk(bufferChunkOut, pixelBufferOut) , Error! hr=%x",
             static_cast<unsigned>(hrBack));
  _ChkHrNoRtnAs_(hrBack, "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
  if (!written.pBuffer) owned.Forget(out.pBuffer);
  VX_ENTRY("() end");
  return hr;
}

// The region frame on chunked buffers: the in-place switch, the region
// views and the write-backs of the plain frame, with the chunked
// preparations (the output working buffer starts as the output's rows).
HRESULT CImageRetouch::OvUdExpsrImage(const tagBufferDataChunk& input, tagBufferDataChunk& output,
                                      const tagtOvUdExposureSetting& expsrSetting) {
  VX_ENTRY("() entry");
  OwnedBlocks owned;
  tagPixelBuffer in = WorkingRecord(), out = WorkingRecord();
  // The text is passed in because the in-place and two-buffer forms log different calls. The
  // failure is returned as well, and it becomes the method's result.
  auto mark = [&](const tagPixelBuffer& from, tagPixelBuffer& to, const char* szCall) {
    const HRESULT hrMark = m_ImageAnalyzer.GetOvUdExposureImage(from, to, expsrSetting);
    if (hrMark < 0) DebugMsg("[Assert] %s , Error! (No return) hr=%x", szCall, static_cast<unsigned>(hrMark));
    return hrMark;
  };
  // The post-processing frees the block it wrote: this call no longer owns it.
  auto writeBack = [&](const tagPixelBuffer& px, const char* szCall) {
    // Called with in or out depending on the form. The local copy takes any change the
    // post-processing makes to the record; px keeps the address that may have to be removed from
    // owned.
    tagPixelBuffer written = px;
    const HRESULT hrBack = m_fnPostProcessOutputBufferChunk(output, written);
    if (hrBack < 0) DebugMsg("[Assert] %s , Error! (No return) hr=%x", szCall, static_cast<unsigned>(hrBack));
    if (!written.pBuffer) owned.Forget(px.pBuffer);
  };
  HRESULT hr = m_fnPreProcessInputBufferChunk(input, in);
  owned.Adopt(in, input);
  RECT r;
  if (IsInternalInPlace()) {
    // Unlike the plain region frame, a failed preparation here does not attempt a write-back and
    // goes straight to E_FAIL.
    if (hr < 0) {
      hr = E_FAIL;
    } else {
      // The view is passed as source and destination, while the whole of in is written back, so
      // the pixels around the region reach the output unchanged.
      tagPixelBuffer view = RegionOf(in, r) ? View(in, r) : in;
      hr = mark(view, view, "m_ImageAnalyzer.GetOvUdExposureImage( pixelROIIn, pixelROIIn, expsrSetting )");
      writeBack(in, "m_fnPostProcessOutputBufferChunk( output, PixelBufferIn )");
    }
    VX_ENTRY("() end");
    return hr;
  }
  // Comes after the input preparation, whose result is dropped in this case; owned frees the
  // block. The in-place form above has already returned, so this comparison applies to two
  // buffers.
  if (input.nWidth != output.nWidth || input.nHeight != output.nHeight) {
    VX_ENTRY("() end");
    return E_INVALIDARG;
  }
  if (hr >= 0) {
    hr = m_fnPreProcessInputBufferChunk(output, out);
    owned.Adopt(out, output);
  }
  // The views below need one stride for both buffers. PrepareBoth would lay the output out again
  // in this case; here a difference ends the call, with the output untouched.
  if (hr >= 0 && out.nStride != in.nStride) hr = E_FAIL;
  if (hr < 0) {
    VX_ENTRY("() end");
    return E_FAIL;
  }
  const char* const szMark = "m_ImageAnalyzer.GetOvUdExposureImage( pixelROIIn, pixelROIOut, expsrSetting )";
  if (RegionOf(in, r)) {
    // Overwrites the output's own rows with the input image, so that outside the region the result
    // shows the input and not the previous output.
    CopyRows(in, out);
    tagPixelBuffer viewIn = View(in, r), viewOut = View(out, r);
    hr = mark(viewIn, viewOut, szMark);
  } else {
    hr = mark(in, out, szMark);
  }
  // Runs whatever the analysis answered, since out holds either the output's former rows or the
  // input copied over them.
  writeBack(out, "m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut)");
  VX_ENTRY("() end");
  return hr;
}

// ---- information calls ----

HRESULT CImageRetouch::RedEyeDetection(const tagBufferData& input, const tagRedEyeDetectionSetting& detection,
                                       tagRedEyeRecoverySetting& recovery) {
  VX_ENTRY("() entry");
  const CRedEyeDetectionSetting detectSetting(detection);
  // Starts from the caller's values, so fields the detector does not set go back as the setting
  // object holds them.
  CRedEyeRecoverySetting recoverySetting(recovery);
  const HRESULT hr = m_fnInputFrame(input, [&](tagPixelBuffer& PixelBufferIn) {
    const HRESULT hrDetect = m_ImageAnalyzer.RedEyeDetection(PixelBufferIn, detectSetting, recoverySetting);
    if (hrDetect < 0)
      DebugMsg("[Assert] m_ImageAnalyzer.RedEyeDetection(PixelBufferIn, detectSetting, recoverySetting) , Error! (No "
               "return) hr=%x",
               static_cast<unsigned>(hrDetect));
    return hrDetect;
  });
  // The caller's record is written back whatever the outcome.
  tagTaskInfo record;
  // The way back leads through a task record, because that is the form in which the setting object
  // hands out its fields. After a failed preparation the detector has not run, and what goes back
  // is the caller's own input after the conversion.
  recoverySetting.GetTrTaskInfo(record);
  recovery = record.tagRedEyeRecoverySetting;
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                                             tagSharpenSetting& sharp) {
  VX_ENTRY("() entry");
  // Works from the four sizes alone: no image is passed, so no frame is needed.
  const HRESULT hr = m_EffectHandler.GetResizeSharpSetting(nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, sharp);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.GetResizeSharpSetting(nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, sharp) , "
             "Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::SpotRemoveDetection(const tagBufferData& input, tagSpotRemoveSetting&) {
  VX_ENTRY("() entry");
  // The caller's record comes back with its own values.
  const HRESULT hr = m_fnInputFrame(input, [&](tagPixelBuffer&) {
    return Absent("m_EffectHandler.SpotRemoveDetection(PixelBufferIn, detectSetting)");
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetHistogram(const tagBufferData& input, const tagCropRotateSetting& crop,
                                    tagHistogramDist* pDist) {
  VX_ENTRY("() entry");
  CHistogramSetting histogramSetting;
  histogramSetting.fAngle = crop.fAngle;
  histogramSetting.nLeft = crop.nLeft;
  histogramSetting.nTop = crop.nTop;
  histogramSetting.nWidth = crop.nWidth;
  histogramSetting.nHeight = crop.nHeight;
  // The frame has no output, so this pointer is the way for the counts to reach the caller. It is
  // stored unchecked and must stay valid for the duration of the call.
  histogramSetting.pHistogramDist = pDist;
  const HRESULT hr = m_fnInputFrame(input, [&](tagPixelBuffer& in) {
    const HRESULT hrWork = m_ImageAnalyzer.GetHistogram(in, histogramSetting);
    if (hrWork < 0)
      DebugMsg("[Assert] m_ImageAnalyzer.GetHistogram(PixelBufferIn, histogramSetting) , Error! (No return) hr=%x",
               static_cast<unsigned>(hrWork));
    return hrWork;
  });
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetHistogramStrategy(IHistogramStrategy**) {
  VX_ENTRY("() entry");
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetAutoToneSetting(const tagBufferData& input, tagToneSetting& setting) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_fnInputFrame(input, [&](tagPixelBuffer& in) {
    const HRESULT hrWork = m_EffectHandler.GetAutoToneSetting(in, setting);
    if (hrWork < 0)
      DebugMsg("[Assert] m_EffectHandler.GetAutoToneSetting(PixelBufferIn, pToneSetting ) , Error! hr=%x",
               static_cast<unsigned>(hrWork));
    return hrWork;
  });
  // Failures return early without the closing trace line. On success the exact code is dropped:
  // S_FALSE from the handler would reach the caller as S_OK. The information calls below that end
  // in S_OK after a handler call do the same.
  if (hr < 0) return hr;
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetToneSettingInfo(tagToneSetting& setting) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.GetToneSettingInfo(setting);
  if (hr < 0) {
    DebugMsg("[Assert] m_EffectHandler.GetToneSettingInfo( pToneSetting ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetAutoWhiteBalance(const tagBufferData&, double*, double*) {
  VX_ENTRY("() entry");
  VX_ENTRY("() end");
  return E_FAIL;
}

HRESULT CImageRetouch::GetToneMappingInfo(tagToneMappingInfo* pMappingInfo) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.GetToneMappingInfo(pMappingInfo);
  if (hr < 0) {
    DebugMsg("[Assert] m_EffectHandler.GetToneMappingInfo( pMappingInfo ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

// The curve setting is taken by value, so whatever the handler does with it, the caller's curve
// stays the same.
HRESULT CImageRetouch::GetToneCurveInfo(tagToneCurveRGBSetting curveSetting, tagToneMappingInfo* pMappingInfo) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.GetToneCurveInfo(curveSetting, pMappingInfo);
  if (hr < 0) {
    DebugMsg("[Assert] m_EffectHandler.GetToneCurveInfo( curveSetting, pMappingInfo ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetToneCurveSplitInfo(tagToneCurveSetting curveSetting, tagToneMappingInfo* pMappingInfo,
                                             int eChannel) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.GetToneCurveSplitInfo(curveSetting, pMappingInfo, eChannel);
  if (hr < 0) {
    DebugMsg("[Assert] m_EffectHandler.GetToneCurveSplitInfo( curveSetting, pMappingInfo, eChannel ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetDropperWhiteBalance(const double* dDropperRGB, double* dTemperatureVal, double* dTintVal,
                                              int nChannelBoundary) {
  VX_ENTRY("() entry");
  // Both pointers are dereferenced to form references in the call below, so a null has to be
  // stopped here.
  _ChkPtrRtn_(dTemperatureVal);
  _ChkPtrRtn_(dTintVal);
  const HRESULT hr =
      m_ColorTemperature.GetDropperWhiteBalance(dDropperRGB, *dTemperatureVal, *dTintVal, nChannelBoundary);
  if (hr < 0) {
    DebugMsg("[Assert] m_ColorTemperature.GetDropperWhiteBalance( dDropperRGB, dTemperatureVal, dTintVal, "
             "nChannelBoundary ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::GetWhitePointValue(const double* dXYZ, double* pdTemperature, double* pdTint) {
  VX_ENTRY("() entry");
  // Here the two results travel as pointers and are not dereferenced at this level, so the checks
  // of GetDropperWhiteBalance have no counterpart; what a null does is up to the callee.
  const HRESULT hr = m_ColorTemperature.GetWhitePointValue(dXYZ, pdTemperature, pdTint);
  if (hr < 0) {
    DebugMsg("[Assert] m_ColorTemperature.GetWhitePointValue( dXYZ, pdTemperature, pdTint ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY("() end");
  return S_OK;
}

namespace {

// One body for both buffer kinds: the template needs a matching m_fnPreProcessInputPixel overload
// plus the nChannelBoundary and eColorSpace fields.
template <typename Buffer>
HRESULT ReadPixelInfo(CBufferControl& control, std::recursive_mutex& instance, CEffectHandler& effects,
                  const Buffer& input, int x, int y, tagPixelInfo* pPixelInfo) {
  int values[3] = {};
  // The pixel is read before the lock is taken, so the lock does not protect the caller's image;
  // the caller must not change or free it during the call. A failed read ends as E_FAIL and leaves
  // pPixelInfo untouched.
  if (control.m_fnPreProcessInputPixel(input, x, y, values) < 0) return E_FAIL;
  const PIXEL RGB[3] = {static_cast<PIXEL>(values[0]), static_cast<PIXEL>(values[1]), static_cast<PIXEL>(values[2])};
  // Covers the handler call and the logging after it. The mutex is recursive, so a thread that
  // already holds it can come through here without blocking itself.
  std::lock_guard<std::recursive_mutex> lock(instance);
  // The three values mean nothing without their scale, so the caller's channel boundary and colour
  // space go along with them.
  const HRESULT hr = effects.GetPixelInfo(RGB, input.nChannelBoundary, input.eColorSpace, pPixelInfo);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.GetPixelInfo( RGB, input.nChannelBoundary, input.eColorSpace, pPixelInfo ) , "
             "Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

HRESULT CImageRetouch::GetPixelInfo(const tagBufferData& input, int x, int y, tagPixelInfo* pPixelInfo) {
  // *this is passed as the CBufferControl, which gives the free function the pixel reading, while
  // the mutex and the handler are handed over as separate members.
  return ReadPixelInfo(*this, m_mutexInstance, m_EffectHandler, input, x, y, pPixelInfo);
}

HRESULT CImageRetouch::GetPixelInfoChunk(const tagBufferDataChunk& input, int x, int y, tagPixelInfo* pPixelInfo) {
  m_fnRegisterThread();
  return ReadPixelInfo(*this, m_mutexInstance, m_EffectHandler, input, x, y, pPixelInfo);
}
