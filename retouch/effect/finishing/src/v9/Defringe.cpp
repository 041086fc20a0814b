/*
 * Reduces colour fringes along strong edges in two phases. GenerateEffectData shrinks the master,
 * stores its YCbCr copy, edge strength and highlight mask in CDefringeEffectData, and must run
 * before ProcessTask, which resamples that edge buffer for a tile and blends the tile towards a
 * chroma-blurred copy and then a chroma-denoised one. Weights travel in the fourth channel of the
 * working buffers: the highlight mask in the edge buffer, the selection masks' weight in the
 * desaturated buffer. DetectAutoDefringe is a separate path that derives an amount and a highlight
 * level from the gradient of the reduced master.
 */
#include "retouch/effect/finishing/Defringe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "../BoxBlurLine.h"
#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/effect/finishing/FinishingSettingFields.h"
#include "../FinishingSteps.h"
#include "retouch/effect/detail/DenoiseEngine.h"
#include "retouch/effect/finishing/Dehaze.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/common/ImageStretch.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

// ---- The setting ----------------------------------------------------------

CMaskDefringeParam::CMaskDefringeParam() {
  // These two IDs act as the type tags: IsEqual and Merge compare eFunctionID, and Update compares
  // nSettingID, before they downcast the other object.
  eFunctionID = FUNCTION_SET_MASK_DEFRINGE;
  nSettingID = kSettingID;
}

// Delegating to the default constructor first gives each field a defined value before the pointer
// is examined, so the early return leaves a usable setting.
CMaskDefringeParam::CMaskDefringeParam(const CMaskDefringeParam* pOther) : CMaskDefringeParam() {
  // A null setting would be read through; the copy keeps the defaults.
  _ChkPtrLogVoid_(pOther);
  if (!pOther) return;
  eFunctionID = pOther->eFunctionID;
  nSettingID = pOther->nSettingID;
  eEffectVersion = pOther->eEffectVersion;
  CopyValues(*this, *pOther);
  TakeMasks(*pOther);
}

// Builds the setting from the flat task records: the plain values come from the defringe record,
// the mask types, IDs and amounts from the mask record, and the version from the info block.
CMaskDefringeParam::CMaskDefringeParam(const tagDefringeSetting& defringe, const tagMaskDefringeSetting& masks,
                                       const CSettingInfo& info)
    : CMaskDefringeParam() {
  eEffectVersion = info.eEffectVersion;
  TakeRecord(*this, defringe);
  MaskSettingList::Read(*this, vecMaskAmount, masks.MaskSettingArray, masks.nMaskType, masks.nMaskID, masks.nCount);
}

CBaseTaskInfo* CMaskDefringeParam::DeepCopy() const { return CopySetting(*this); }

// The ID test has to come before the static_cast, which performs no check of its own. The effect
// version takes no part in the comparison, nor do the mask types and IDs in the part tested here.
bool CMaskDefringeParam::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  const auto* p = static_cast<const CMaskDefringeParam*>(pOther);
  return SameValues(*this, *p) && p->vecMaskAmount == vecMaskAmount;
}

// Negative amounts count as well, since a mask may take the effect away as well as add it.
bool CMaskDefringeParam::AnyMaskAmount() const {
  return std::any_of(vecMaskAmount.begin(), vecMaskAmount.end(), [](int v) { return v != 0; });
}

// The three lists are parallel: entry i of each one describes the same mask. They are therefore
// replaced together, as a partial copy would pair amounts with the wrong masks.
void CMaskDefringeParam::TakeMasks(const CMaskDefringeParam& other) {
  m_vecMaskType = other.m_vecMaskType;
  m_vecMaskID = other.m_vecMaskID;
  vecMaskAmount = other.vecMaskAmount;
}

// Overlays another setting without letting a neutral one erase this one. An incoming amount 0 with
// highlight 0 keeps the current values, while amount 0 with highlight 40 replaces them. Masks
// follow their own test, so either half can be taken alone.
HRESULT CMaskDefringeParam::Merge(const CBaseTaskInfo* pOther) {
  if (!pOther || pOther->eFunctionID != eFunctionID) return E_INVALIDARG;
  const auto* p = static_cast<const CMaskDefringeParam*>(pOther);
  if (p->nAmount != 0 || p->nHighLight != 0) CopyValues(*this, *p);
  if (p->AnyMaskAmount()) TakeMasks(*p);
  return S_OK;
}

// Unlike Merge, the values are taken even when they are zero, and the effect version follows.
// Masks still need a nonzero amount to replace the present ones, so an update with all mask
// amounts at 0 leaves the old masks in place.
HRESULT CMaskDefringeParam::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != nSettingID) return E_INVALIDARG;
  const auto* p = static_cast<const CMaskDefringeParam*>(pOther);
  CopyValues(*this, *p);
  if (p->AnyMaskAmount()) TakeMasks(*p);
  eEffectVersion = p->eEffectVersion;
  return S_OK;
}

// Writes the setting back into the flat task record, the reverse of the constructor that takes the
// two records.
HRESULT CMaskDefringeParam::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagDefringeSetting);
  tagMaskDefringeSetting& r = taskInfo.tagMaskDefringeSetting;
  MaskSettingList::Write(*this, vecMaskAmount, r.MaskSettingArray, r.nCount,
                         MaskSettingList::PaddedKeyArrays<kMaxMasks>{r.nMaskType, r.nMaskID},
                         [](int nAmount, int& nRecord) { nRecord = nAmount; });
  return S_OK;
}

// The data owns both analysis buffers and releases them with std::free, so whatever is stored here
// must come from malloc or its relatives. Freeing null is harmless when no analysis was made.
CDefringeEffectData::~CDefringeEffectData() {
  std::free(pixelBufferYCbCr.pBuffer);
  pixelBufferYCbCr.pBuffer = nullptr;
  std::free(pixelBufferEdge.pBuffer);
  pixelBufferEdge.pBuffer = nullptr;
}

// ---- The effect --------------------------------------------------------------

CDefringe::CDefringe() : CBaseEffect(1, 1), m_fGammaLUT(65536), m_fLinearLUT(65536) {
  for (int i = 0; i < 65536; ++i) {
    const float v = static_cast<float>(i) / 65535.0f;
    m_fGammaLUT[i] = std::pow(v, 0.5555556f) * 65535.0f;
    m_fLinearLUT[i] = std::pow(v, 1.8f) * 65535.0f;
  }
}

// The highlight level is left out on purpose of the test: with amount 0
// ComputeHighLightDefringeMask clears its mask, so the level has no influence there.
bool CDefringe::IsNoEffect(const CMaskDefringeParam& setting) {
  return setting.nAmount == 0 &&
         std::all_of(setting.vecMaskAmount.begin(), setting.vecMaskAmount.end(), [](int v) { return v == 0; });
}

// A script may hand any int as the amount: the margin is formed in 64 bits
// and held within int, and a negative amount asks for no less margin than 0.
int CDefringe::GetNeighborSize(const CMaskDefringeParam& setting) {
  // Formed in 64 bits: a margin past INT_MAX would wrap, and one below 0
  // would give a tile a read region smaller than the tile.
  return static_cast<int>(std::clamp<int64_t>(int64_t(setting.nAmount) + 50, 0, INT_MAX));
}

// Gives the analysis size, never wider than the master, and the factor from full to reduced
// coordinates. If the analysis width for a 6000 x 4000 master were 1500, the height would be 1000
// and the ratio 0.25. The width is a divisor, so it must not be 0.
void CDefringe::ReducedSize(int nWidth, int nHeight, int& nReducedWidth, int& nReducedHeight, float& ratio) {
  // The dehaze analysis reduces by the same width rule.
  nReducedWidth = std::min(CDehaze::AnalysisWidth(nWidth), nWidth);
  nReducedHeight = static_cast<int>(static_cast<double>(nReducedWidth) / nWidth * nHeight);
  ratio = static_cast<float>(nReducedWidth) / static_cast<float>(nWidth);
}

namespace {
// nStride of a tagPixelBuffer counts 16-bit samples, not bytes, as it is added to an unsigned
// short pointer. The ptrdiff_t casts keep the products from overflowing int on large pictures.
unsigned short* At(tagPixelBuffer& b, int x, int y) {
  return reinterpret_cast<unsigned short*>(b.pBuffer) + static_cast<ptrdiff_t>(y) * b.nStride +
         static_cast<ptrdiff_t>(x) * b.nChannelNumber;
}
const unsigned short* At(const tagPixelBuffer& b, int x, int y) {
  return At(const_cast<tagPixelBuffer&>(b), x, y);
}
// Compared with edge channel 0, which holds |dv| + |dh| capped at 65535.
constexpr int kStrongEdge = 15789;

// The weight of the blend towards a corrected copy: the highlight mask plus
// the masks' weight, a positive mask weight counting only where the edge
// strength passes the test.
template <class EdgeTest>
float BlendWeight(const unsigned short* d, const unsigned short* e, EdgeTest strongEnough) {
  // Maps the stored mask weight back to a signed number: 32767 is 0, 0 is -1 and 65535 is just
  // above 1.
  float w = (static_cast<float>(d[3]) - 32767.0f) / 32767.0f;
  // A negative weight skips the edge test, so a mask can hold the effect back at weak edges too.
  if (w > 0.0f && !strongEnough(e[0])) w = 0.0f;
  // With a highlight mask of 65535 and a stored weight of 16384, the sum is 1 - 0.5, so half of
  // the correction is applied. The clamp keeps BlendTowards between its two inputs.
  return std::clamp(static_cast<float>(e[3]) / 65535.0f + w, 0.0f, 1.0f);
}

// Linear mix, H = 0 keeping t and H = 1 giving the target. The fourth channel is left alone, and
// because H lies in 0..1 the result fits 16 bits without a clamp.
void BlendTowards(unsigned short* t, const unsigned short* target, float H) {
  for (int c = 0; c < 3; ++c) t[c] = static_cast<unsigned short>(static_cast<int>(t[c] * (1.0f - H) + target[c] * H));
}
}  // namespace

// Encodes the linear BGR samples with the gamma table before applying the luma and chroma weights.
// Chroma is shifted by 32767.5 so that negative differences fit an unsigned sample; a grey pixel
// lands near the middle. dst must be at least as large as src.
HRESULT CDefringe::CvtBGR2YCbCr(tagPixelBuffer& dst, const tagPixelBuffer& src) {
  for (int y = 0; y < src.nHeight; ++y)
    for (int x = 0; x < src.nWidth; ++x) {
      const unsigned short* s = At(src, x, y);
      unsigned short* d = At(dst, x, y);
      const float b = m_fGammaLUT[s[0]], g = m_fGammaLUT[s[1]], r = m_fGammaLUT[s[2]];
      d[0] = static_cast<unsigned short>(static_cast<int>((r * 0.299f + g * 0.587f) + b * 0.114f));
      d[1] = static_cast<unsigned short>(static_cast<int>(((r * -0.169f + g * -0.331f) + b * 0.5f) + 32767.5f));
      d[2] = static_cast<unsigned short>(
          static_cast<int>(b * -0.081 + static_cast<double>(g * -0.419f + r * 0.5f) + 32767.5));
      // Neutral mask weight: ComputeSelectionMaskWeight adds to it, and BlendWeight reads it as 0.
      d[3] = 32767;
    }
  return S_OK;
}

// Sobel gradient of the luma in src channel 0, written to dst channel 0. src and dst must be
// different buffers, since later pixels still need the unmodified neighbours.
HRESULT CDefringe::ComputeGradient(tagPixelBuffer& dst, const tagPixelBuffer& src) {
  const int w = src.nWidth, h = src.nHeight;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The outermost pixels lack a full 3 x 3 neighbourhood, so they are given no edge strength.
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        At(dst, x, y)[0] = 0;
        continue;
      }
      auto Y = [&](int dx, int dy) { return static_cast<int>(At(src, x + dx, y + dy)[0]); };
      const int dv = (Y(-1, -1) + 2 * Y(0, -1) + Y(1, -1)) - (Y(-1, 1) + 2 * Y(0, 1) + Y(1, 1));
      const int dh = (Y(-1, -1) + 2 * Y(-1, 0) + Y(-1, 1)) - (Y(1, -1) + 2 * Y(1, 0) + Y(1, 1));
      // One difference alone can reach 4 * 65535, hence the cap. A left column at 10000 beside
      // zeros gives dh = 40000 and dv = 0, so 40000 is stored.
      At(dst, x, y)[0] = static_cast<unsigned short>(std::min(std::abs(dv) + std::abs(dh), 65535));
    }
  return S_OK;
}

// Builds the highlight mask in edge channel 3 in three passes: seed the strong edges that are
// bright enough, spread the seeds with a mean blur, then turn the result back into 0 or 65535.
// ComputeGradient must have filled channel 0 beforehand.
HRESULT CDefringe::ComputeHighLightDefringeMask(tagPixelBuffer& edge, const tagPixelBuffer& yCbCr,
                                                const InternalDefringeParam& param) {
  // Visits both buffers at the same coordinates, so yCbCr must cover the edge buffer's size.
  auto each = [&](auto f) {
    for (int y = 0; y < edge.nHeight; ++y)
      for (int x = 0; x < edge.nWidth; ++x) f(At(edge, x, y), At(yCbCr, x, y));
  };
  // Without an amount there is no radius to spread by, and the channel must still be written
  // because the tile pass reads it.
  if (param.nAmount == 0) {
    each([](unsigned short* e, const unsigned short*) { e[3] = 0; });
    return S_OK;
  }
  // Clamped before it becomes an int: a percentage far outside 0..100 is
  // beyond int's range once scaled.
  const int h = static_cast<int>(std::clamp(static_cast<float>(param.nHighLight) * 65535.0f / 100.0f, 0.0f, 65535.0f));
  // The highlight percentage becomes a 16-bit luma threshold: 80 gives 52428. At 0 each strong
  // edge is a seed.
  each([h](unsigned short* e, const unsigned short* c) { e[3] = e[0] >= kStrongEdge && c[0] >= h ? 65535 : 0; });
  // Too small a reduced image keeps the seeds unwidened.
  MeanBlur().Run(edge, 3, param.nAmount);
  // After the blur a nonzero value means a seed lies near. Requiring a strong edge again lets the
  // darker neighbours on an edge join the mask while flat areas reached by the blur are dropped.
  each([](unsigned short* e, const unsigned short*) { e[3] = e[3] != 0 && e[0] >= kStrongEdge ? 65535 : 0; });
  return S_OK;
}

// Resamples the reduced edge buffer to the tile. Tile positions become picture positions through
// rect and reduced ones through ratio: left 1000, column 24 and ratio 0.25 sample at x = 256.
// Interpolation also turns the hard 0 or 65535 mask into soft borders.
HRESULT CDefringe::Stretch(tagPixelBuffer& dst, const tagPixelBuffer& src, float ratio, const tagVxRECT& rect) {
  for (int r = 0; r < dst.nHeight; ++r)
    for (int c = 0; c < dst.nWidth; ++c)
      GetInterVal(At(dst, c, r), src, static_cast<float>(rect.left + c) * ratio,
                  static_cast<float>(rect.top + r) * ratio);
  return S_OK;
}

// Produces a BGR copy whose colour is smoothed while its luma stays sharp: convert to YCbCr, blur
// the two chroma channels, convert back to linear. Channel 3 keeps the neutral weight set by
// CvtBGR2YCbCr, ready for the masks.
HRESULT CDefringe::ComputeDesaturationResult(tagPixelBuffer& dst, const tagPixelBuffer& src,
                                             const InternalDefringeParam& param) {
  CvtBGR2YCbCr(dst, src);
  // Six times the amount in 64 bits; a window that large exceeds any tile,
  // which the blur skips, as it does at INT_MAX.
  const int n = static_cast<int>(std::clamp<int64_t>(6 * int64_t(param.nAmount), 20, INT_MAX));
  MeanBlur blur;
  blur.Run(dst, 1, n);
  blur.Run(dst, 2, n);
  // Limits the value to the table's index range before the lookup, as the inverse conversion can
  // overshoot at both ends, then decodes it to linear.
  auto L = [this](float v) {
    const int i = v < 0.0f ? 0 : v > 65535.0f ? 65535 : static_cast<int>(v);
    return static_cast<unsigned short>(static_cast<int>(m_fLinearLUT[i]));
  };
  for (int y = 0; y < dst.nHeight; ++y)
    for (int x = 0; x < dst.nWidth; ++x) {
      unsigned short* d = At(dst, x, y);
      // All three inputs are read before the first write, because B, G and R overwrite Y, Cb and
      // Cr in the same samples.
      const float Y = d[0], cb = d[1] - 32767.5f, cr = d[2] - 32767.5f;
      d[0] = L(cb * 1.772f + Y);
      d[1] = L((cb * -0.344f + Y) + cr * -0.714f);
      d[2] = L(cr * 1.402f + Y);
    }
  return S_OK;
}

// Adds the selection masks to the weight in buffer channel 3. It has to run after
// ComputeDesaturationResult, which resets that channel, and before the two blends that read it.
// Mask pixel (0, 0) belongs to tile pixel (0, 0), so a mask must cover the whole tile.
HRESULT CDefringe::ComputeSelectionMaskWeight(tagPixelBuffer& buffer, int nMaskCount, const tagBufferData* pMaskArray,
                                              const CMaskDefringeParam& setting) {
  // Masks past the setting's amounts have no amount to weigh them.
  const int n = std::min(nMaskCount, static_cast<int>(setting.vecMaskAmount.size()));
  for (int i = 0; i < n; ++i) {
    const tagBufferData& m = pMaskArray[i];
    // A mask that can't be read is skipped while i still advances, which keeps the remaining masks
    // paired with their amounts.
    if ((m.ePixelFormat != PIXEL_GRAY8 && m.ePixelFormat != PIXEL_GRAY16) || !m.pBuffer) continue;
    const float a = static_cast<float>(setting.vecMaskAmount[i]) / 100.0f;
    const float bound = static_cast<float>(m.nChannelBoundary);
    for (int y = 0; y < buffer.nHeight; ++y) {
      // The stride of a mask is in bytes, unlike that of a tagPixelBuffer, so the row is found on
      // a byte pointer before a 16-bit cast.
      const BYTE* row = m.pBuffer + static_cast<ptrdiff_t>(y) * m.nStride;
      for (int x = 0; x < buffer.nWidth; ++x) {
        const float v = m.ePixelFormat == PIXEL_GRAY8 ? row[x] : reinterpret_cast<const unsigned short*>(row)[x];
        unsigned short* d = At(buffer, x, y);
        // Amount 50 on a mask pixel at its full bound adds 0.5, which moves a neutral 32767 to
        // 49150. As the sum is stored and clamped after each mask, order matters at the limits:
        // +100 twice, then -80, leaves about 0.2 and not 1.2.
        const float w = (static_cast<float>(d[3]) - 32767.0f) / 32767.0f + (a * v) / bound;
        // Clamped as a float: a mask amount of millions of percent is beyond
        // int's range once scaled.
        d[3] = static_cast<unsigned short>(std::clamp(w * 32767.0f + 32767.0f, 0.0f, 65535.0f));
      }
    }
  }
  return S_OK;
}

// Blends dst towards the desaturated copy where that copy is less saturated than the source, so
// the step does not add colour to a pixel. dst must already hold the tile's picture, since the
// blend reads it and skipped pixels keep it.
HRESULT CDefringe::DoHighLightDefringe(tagPixelBuffer& dst, const tagPixelBuffer& src, const tagPixelBuffer& edge,
                                       const tagPixelBuffer& desaturated) {
  for (int y = 0; y < dst.nHeight; ++y)
    for (int x = 0; x < dst.nWidth; ++x) {
      const unsigned short* d = At(desaturated, x, y);
      // A black pixel on either side has no saturation (NaN) and never
      // compares greater.
      if (!(GetSaturationVal(At(src, x, y), m_fGammaLUT.data()) > GetSaturationVal(d, m_fGammaLUT.data())))
        continue;
      // The edge strength here is the interpolated one from Stretch; a mask adds its positive
      // weight from 32768 upwards.
      const float H = BlendWeight(d, At(edge, x, y), [](unsigned short s) { return s >= 32768; });
      BlendTowards(At(dst, x, y), d, H);
    }
  return S_OK;
}

// ---- The per-picture pass ----------------------------------------------------

namespace {

int WidthOf(const tagBufferData& b) { return b.nWidth; }
int WidthOf(const tagBufferDataChunk& b) { return b.nWidth; }

// Frees a working buffer when the pass ends, whatever its outcome.
struct BufferGuard {
  // Held by reference, so a guard can be declared before its buffer is allocated and releases
  // whatever the buffer holds at scope end.
  tagPixelBuffer& b;
  ~BufferGuard() { finishing::FreeBuffer(b); }
};

}  // namespace

// Shrinks the master in its own pixel format, converts that copy to 16-bit BGRA, then moves it to
// ROMMRGB. out may already own memory when a later step fails, so the caller must release it on
// failure too; both callers use a BufferGuard.
template <class TMaster>
static HRESULT StretchMaster(tagPixelBuffer& out, const TMaster& master, int nWidth, int nHeight) {
  tagBufferData reduced;
  reduced.nColorDepth = master.nColorDepth;
  reduced.nChannelBoundary = master.nChannelBoundary;
  reduced.ePixelFormat = master.ePixelFormat;
  reduced.eColorSpace = master.eColorSpace;
  reduced.rawInfo = master.rawInfo;
  reduced.nWidth = nWidth;
  reduced.nHeight = nHeight;
  // Stride in bytes: 4 per pixel for ARGB32, and 8 per pixel for every other format, that is four
  // 16-bit channels.
  reduced.nStride = nWidth * (master.ePixelFormat == PIXEL_ARGB32 ? 4 : 8);
  std::unique_ptr<BYTE[]> pixels;
  {
    finishing::StepTimer t(L"[Defringe] 0. Create Buf");
    const size_t bytes = static_cast<size_t>(std::max(reduced.nStride, 0)) * static_cast<size_t>(std::max(nHeight, 0));
    // Asking for at least one byte keeps an empty picture from a zero-sized request, and nothrow
    // turns exhaustion into the null that is tested next.
    pixels.reset(new (std::nothrow) BYTE[std::max<size_t>(bytes, 1)]);
    if (!pixels) return finishing::Failed(E_OUTOFMEMORY);
  }
  reduced.pBuffer = pixels.get();
  HRESULT hr = S_OK;
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 0. StretchImage",
                  [&] { return CImageStretch().StretchImage(master, reduced, Vx_STRETCH_IPP_SUPER); });
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 2. m_fnPreProcessInputBuffer", [&] {
    // A 16-bit BGRA copy keeping the master's values and colour state.
    out.nChannelNumber = 4;
    out.eColorSpace = reduced.eColorSpace;
    out.rawInfo = reduced.rawInfo;
    // This buffer outlives the function, unlike the intermediate pixels, which the unique_ptr
    // releases on return.
    out.pBuffer = static_cast<PIXEL*>(
        std::malloc(static_cast<size_t>(std::max(nWidth, 1)) * static_cast<size_t>(std::max(nHeight, 1)) * 4 *
                    sizeof(PIXEL)));
    if (!out.pBuffer) return E_OUTOFMEMORY;
    return BufferDataPixelBuffer_Transform(reduced, out);
  });
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 3. DoTransform",
                  [&] { return g_ColorTransform.DoTransform(out, ROMMRGB_SPACE, true); });
  return hr < 0 ? finishing::Failed(hr) : S_OK;
}

HRESULT CDefringe::CreateMasterStretchBuf(tagPixelBuffer& out, const tagBufferData& master, int nWidth,
                                          int nHeight) {
  return StretchMaster(out, master, nWidth, nHeight);
}

HRESULT CDefringe::CreateMasterStretchBuf(tagPixelBuffer& out, const tagBufferDataChunk& master, int nWidth,
                                          int nHeight) {
  return StretchMaster(out, master, nWidth, nHeight);
}

// Shared body of the two GenerateEffectData overloads, for a plain and a chunked master. The steps
// depend on each other: the gradient reads the luma of the YCbCr buffer, and the highlight mask
// reads both that luma and the gradient.
template <class TMaster>
static HRESULT Generate(CDefringe& effect, CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                        const TMaster& master) {
  auto* setting = dynamic_cast<CMaskDefringeParam*>(p_setting);
  auto* data = dynamic_cast<CDefringeEffectData*>(p_effect_data);
  // Another class's setting or data would be read and filled as this one's.
  if (!setting || !data) return E_INVALIDARG;
  // The data object may be filled again, and assigning new buffers over the old ones would leak
  // them.
  finishing::FreeBuffer(data->pixelBufferYCbCr);
  finishing::FreeBuffer(data->pixelBufferEdge);
  int w = 0, h = 0;
  // The ratio is kept in the data because the tile pass needs it to find its place in the reduced
  // edge buffer.
  CDefringe::ReducedSize(WidthOf(master), master.nHeight, w, h, data->ratio);
  tagPixelBuffer reduced;
  BufferGuard freeReduced{reduced};
  HRESULT hr = S_OK;
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 0. CreateMasterStretchBuf",
                  [&] { return effect.CreateMasterStretchBuf(reduced, master, w, h); });
  if (hr < 0) return hr;
  // Both buffers have the reduced size and four channels, since GetInterVal reads four samples per
  // pixel. A buffer allocated before a failure stays owned by the data and is freed with it.
  for (tagPixelBuffer* b : {&data->pixelBufferYCbCr, &data->pixelBufferEdge}) {
    finishing::StepTimer t(L"[Defringe][GenerateEffectData] 1. CreateBuf");
    *b = finishing::NewBuffer(w, h, 4);
    if (!b->pBuffer) return finishing::BufferNoMemory();
  }
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 2. CvtBGR2YCbCr",
                  [&] { return effect.CvtBGR2YCbCr(data->pixelBufferYCbCr, reduced); });
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 3. ComputeGradient",
                  [&] { return effect.ComputeGradient(data->pixelBufferEdge, data->pixelBufferYCbCr); });
  finishing::Step(hr, L"[Defringe][GenerateEffectData] 4. ComputeHighLightDefringeMask", [&] {
    return effect.ComputeHighLightDefringeMask(data->pixelBufferEdge, data->pixelBufferYCbCr, *setting);
  });
  return hr;
}

HRESULT CDefringe::GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                                      const tagBufferData& master) {
  return Generate(*this, p_setting, p_effect_data, master);
}

HRESULT CDefringe::GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                                      const tagBufferDataChunk& master) {
  return Generate(*this, p_setting, p_effect_data, master);
}

// ---- The tile pass -----------------------------------------------------------

namespace {

// The photo engine's denoiser of one tile, handed back to its loader.
class DenoiserLease {
 public:
  // The denoiser goes back to the loader that created it, and the test covers a lease whose Obtain
  // failed at either stage.
  ~DenoiserLease() {
    if (m_p && m_pLoader) m_pLoader->ReleaseDenoise(&m_p, EFFECT_VERSION_LATEST);
  }
  // Meant to be called once per lease: a second call would overwrite m_p and lose the first
  // denoiser. Get may be used only after this has succeeded.
  HRESULT Obtain() {
    m_pLoader = vxretouch::GetAmbrelLoader();
    if (!m_pLoader) return E_POINTER;
    const HRESULT hr = m_pLoader->CreateDenoise(&m_p, EFFECT_VERSION_LATEST);
    if (hr < 0) return hr;
    // A success without a denoiser would be called through null.
    return m_p ? S_OK : E_POINTER;
  }
  IDenoise2* Get() const { return static_cast<IDenoise2*>(m_p); }

 private:
  // Shared ownership keeps the loader alive until the destructor body has returned the denoiser;
  // members are destroyed after that body.
  std::shared_ptr<AmbrelLoader> m_pLoader;
  void* m_p = nullptr;
};

}  // namespace

// Denoises the colour of dst as left by DoHighLightDefringe into a temporary, then blends dst
// towards it. The desaturated buffer serves here for the weight in its channel 3 and not for its
// colours.
HRESULT CDefringe::DoChromaDenoise(tagPixelBuffer& dst, const tagPixelBuffer& desaturated,
                                   const tagPixelBuffer& edge) {
  tagPixelBuffer denoised = finishing::NewBuffer(dst.nWidth, dst.nHeight, 4);
  BufferGuard freeDenoised{denoised};
  // The tile pass logs this failure as it answers it.
  if (!denoised.pBuffer) return E_OUTOFMEMORY;
  DenoiserLease lease;
  HRESULT hr = lease.Obtain();
  if (hr < 0) return finishing::Failed(hr);
  IDenoise2* pDenoise = lease.Get();
  DenoiseImage in;
  in.width = dst.nWidth;
  in.height = dst.nHeight;
  // The denoiser takes its stride in bytes, while nStride counts 16-bit samples, hence the factor
  // 2.
  in.stride = dst.nStride * 2;
  in.pixel_format = kDenoiseFormatBGRA64;
  in.buffer = reinterpret_cast<uint8_t*>(dst.pBuffer);
  hr = pDenoise->SetDenoiseImage(in);
  // Luma strength 0 with chroma strength 100 asks for colour smoothing alone, so the detail
  // carried by brightness is left to the picture.
  pDenoise->SetDenoiseLumaStrength(0);
  pDenoise->SetDenoiseLumaDetail(0);
  pDenoise->SetDenoiseLumaContrast(0);
  pDenoise->SetDenoiseChromaStrength(100);
  pDenoise->SetDenoiseChromaDetail(0);
  pDenoise->SetDenoiseMaxMemoryUsageMB(300);
  pDenoise->SetDenoiseImageOverlapSize(50);
  // A rejected input skips the request for output but not ReleaseBuffer below, so the denoiser's
  // buffers are let go on both paths.
  if (hr >= 0) {
    DenoiseImage out = in;
    // The temporary is written as packed rows of four 16-bit samples, 8 bytes per pixel: a tile
    // 100 wide has an 800-byte stride, whatever the stride of dst.
    out.stride = dst.nWidth * 8;
    out.buffer = reinterpret_cast<uint8_t*>(denoised.pBuffer);
    hr = pDenoise->GetDenoiseImage(out);
  }
  pDenoise->ReleaseBuffer();
  // Without a delivered picture the temporary holds nothing to blend.
  if (hr < 0) return finishing::Failed(hr);
  for (int y = 0; y < dst.nHeight; ++y)
    for (int x = 0; x < dst.nWidth; ++x) {
      const float H = BlendWeight(At(desaturated, x, y), At(edge, x, y), [](unsigned short s) { return s == 49152; });
      BlendTowards(At(dst, x, y), At(denoised, x, y), H);
    }
  return S_OK;
}

// Corrects one tile in place in dst, which must arrive holding the picture, while src supplies the
// uncorrected pixels. cur_roi is the tile's rectangle in full-size coordinates and ratio the one
// stored by the analysis.
HRESULT CDefringe::ProcessTask(tagPixelBuffer& dst, const tagPixelBuffer& src, int nMaskCount,
                               const tagBufferData* pMaskArray, tagVxRECT cur_roi, float ratio,
                               const CDefringeEffectData& data, const CMaskDefringeParam& setting) {
  // Data whose analysis failed has no edge buffer to resample.
  _ChkPtrRtn_(data.pixelBufferEdge.pBuffer);
  // A kernel parameter, when present, replaces the setting's amount for the desaturation radius.
  // The mask amounts are still taken from setting.
  const InternalDefringeParam& param =
      m_pKernelParam ? *static_cast<const InternalDefringeParam*>(m_pKernelParam) : setting;
  tagPixelBuffer desaturated, edge;
  // The guards exist before the allocations, so if one of the two fails the other is still
  // released on the early return.
  BufferGuard freeDesaturated{desaturated}, freeEdge{edge};
  {
    finishing::StepTimer t(L"[Defringe] 0. Create Buf");
    desaturated = finishing::NewBuffer(dst.nWidth, dst.nHeight, 4);
    edge = finishing::NewBuffer(dst.nWidth, dst.nHeight, 4);
    if (!desaturated.pBuffer || !edge.pBuffer) return finishing::BufferNoMemory();
  }
  Dump(src, "z0_input", ROMMRGB_SPACE, 4, RetouchDebug::s_szDebugImagePath);
  HRESULT hr = S_OK;
  finishing::Step(hr, L"[Defringe] 1. Stretch", [&] { return Stretch(edge, data.pixelBufferEdge, ratio, cur_roi); });
  // Step 3 writes the neutral weight, step 4 adds the masks to it, and steps 5 and 7 read it, so
  // this order can't be changed.
  finishing::Step(hr, L"[Defringe] 3. ComputeDesaturationResult",
                  [&] { return ComputeDesaturationResult(desaturated, src, param); });
  finishing::Step(hr, L"[Defringe] 4. ComputeSelectionMaskWeight",
                  [&] { return ComputeSelectionMaskWeight(desaturated, nMaskCount, pMaskArray, setting); });
  finishing::Step(hr, L"[Defringe] 5. DoHighLightDefringe",
                  [&] { return DoHighLightDefringe(dst, src, edge, desaturated); });
  finishing::Step(hr, L"[Defringe] 7. DoChromaDenoise", [&] { return DoChromaDenoise(dst, desaturated, edge); });
  if (hr < 0) return finishing::Failed(hr);
  Dump(dst, "z10_chroma_denoiseResult", ROMMRGB_SPACE, 4, RetouchDebug::s_szDebugImagePath);
  return S_OK;
}

// ---- Automatic defringe --------------------------------------------------------

HRESULT CDefringe::CvtBGR2Y(tagPixelBuffer& dst, const tagPixelBuffer& src) {
  for (int y = 0; y < src.nHeight; ++y)
    for (int x = 0; x < src.nWidth; ++x) {
      const unsigned short* s =
          reinterpret_cast<const unsigned short*>(src.pBuffer) + static_cast<ptrdiff_t>(y) * src.nStride + 4 * x;
      const float b = m_fGammaLUT[s[0]], g = m_fGammaLUT[s[1]], r = m_fGammaLUT[s[2]];
      At(dst, x, y)[3] = static_cast<unsigned short>(static_cast<int>((r * 0.299f + g * 0.587f) + b * 0.114f));
    }
  return S_OK;
}

// Works within one buffer because it reads channel 3 alone and writes channels 0 to 2, so
// neighbours still to be visited keep their luma. Besides the strength it stores both signed
// differences, which give Climb its direction.
HRESULT CDefringe::ComputeGradient(tagPixelBuffer& buffer) {
  const int w = buffer.nWidth, h = buffer.nHeight;
  // Border pixels get strength 0 and the stored form of zero difference, so a walk that lands on
  // one ends there as weak.
  auto neutral = [](unsigned short* p) {
    p[0] = 0;
    p[1] = p[2] = 32768;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned short* p = At(buffer, x, y);
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        neutral(p);
        continue;
      }
      auto Y = [&](int dx, int dy) { return static_cast<int>(At(buffer, x + dx, y + dy)[3]); };
      const int dv = (Y(-1, -1) + 2 * Y(0, -1) + Y(1, -1)) - (Y(-1, 1) + 2 * Y(0, 1) + Y(1, 1));
      const int dh = (Y(-1, -1) + 2 * Y(-1, 0) + Y(-1, 1)) - (Y(1, -1) + 2 * Y(1, 0) + Y(1, 1));
      p[0] = static_cast<unsigned short>(std::min(std::abs(dv) + std::abs(dh), 65535));
      // Signed differences are stored around 32768: 5000 becomes 37768, and -40000 is cut off at
      // 0.
      p[1] = static_cast<unsigned short>(std::clamp(dv + 32768, 0, 65535));
      p[2] = static_cast<unsigned short>(std::clamp(dh + 32768, 0, 65535));
    }
  return S_OK;
}

namespace {

// Weak means the walk came down to the threshold and its result counts; Left means it stepped
// outside the picture, and TooLong that it used up its moves.
enum class WalkEnd { Weak, Left, TooLong };

// Climbs from (x, y) along the differences; reached(pixel) sees every pixel
// a move lands on. The box of positions crossed is returned in box.
template <class Reached>
WalkEnd Climb(int x, int y, int nHeight, int nWidth, const unsigned short* pPixels, int nStride, int nPixelStep,
              int nMaxMoves, int nThreshold, int box[4], Reached reached) {
  auto at = [&](int px, int py) {
    return pPixels + static_cast<ptrdiff_t>(py) * nStride + static_cast<ptrdiff_t>(px) * nPixelStep;
  };
  // The position is kept in float so that moves shorter than a pixel add up instead of being lost
  // to truncation.
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  box[0] = box[2] = x;
  box[1] = box[3] = y;
  int moves = 1;
  const unsigned short* p = at(x, y);
  int gx = p[2], gy = p[1];
  for (;;) {
    // dh is left minus right, so subtracting it moves towards the brighter side, by at most one
    // pixel per move. A stored 49152 moves x by -0.5.
    fx = fx - static_cast<float>(gx - 32768) * (1.0f / 32768.0f);
    // Truncation goes towards zero, so a position between -1 and 0 still counts as column 0; the
    // walk leaves on reaching -1.
    const int xi = static_cast<int>(fx);
    if (xi < 0 || xi >= nWidth) return WalkEnd::Left;
    fy = fy - static_cast<float>(gy - 32768) * (1.0f / 32768.0f);
    const int yi = static_cast<int>(fy);
    if (yi < 0 || yi >= nHeight) return WalkEnd::Left;
    // At most nMaxMoves moves land on a pixel. The limit also ends a walk that circles or stands
    // still where the differences are near zero.
    if (moves > nMaxMoves) return WalkEnd::TooLong;
    box[0] = std::min(box[0], xi), box[2] = std::max(box[2], xi);
    box[1] = std::min(box[1], yi), box[3] = std::max(box[3], yi);
    ++moves;
    p = at(xi, yi);
    gx = p[2], gy = p[1];
    // Called before the strength test, so the weak pixel that ends the walk is reported too. A
    // Weak result therefore means at least one call was made.
    reached(p);
    if (p[0] <= nThreshold) return WalkEnd::Weak;
  }
}

constexpr int kClimbMoves = 80;
constexpr int kWeakEdge = 28384;

}  // namespace

// Measures how wide the edge is from (x, y) to where it fades. length is written only when the
// walk ends as Weak, so the caller must initialise it.
void FindLengthByGradientDescent(int& length, int x, int y, int nHeight, int nWidth, const unsigned short* pPixels,
                                 int nStride, int nPixelStep, int nMaxMoves, int nThreshold) {
  int box[4];
  if (Climb(x, y, nHeight, nWidth, pPixels, nStride, nPixelStep, nMaxMoves, nThreshold, box,
            [](const unsigned short*) {}) != WalkEnd::Weak)
    return;
  // The diagonal of the box crossed, not the path walked: a box 3 wide and 4 high gives 5.
  const float h = static_cast<float>(box[3] - box[1]), w = static_cast<float>(box[2] - box[0]);
  length = static_cast<int>(std::sqrt(h * h + w * w));
}

// Derives the amount from the longest walk that starts at one of the strongest edge pixels, and
// the highlight level from the mean luma along that walk. It needs the four-channel layout left by
// the in-place ComputeGradient.
HRESULT CDefringe::ComputeAdaptiveThreshold(InternalDefringeParam& result, const tagPixelBuffer& gradient) {
  const int W = gradient.nWidth, H = gradient.nHeight;
  const float N = static_cast<float>(W) * static_cast<float>(H);
  std::vector<unsigned> count(65536, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ++count[At(gradient, x, y)[0]];
  // Running sum: count[v] becomes the number of pixels with strength v or lower, which makes the
  // share test below a single lookup.
  for (size_t v = 1; v < count.size(); ++v) count[v] += count[v - 1];
  int T = 65535;
  for (int l = 65534; l >= 0; --l) {
    // T ends as the lowest strength that at least 99 % of the pixels do not exceed. If 990 of 1000
    // pixels are at or below 20000 and 989 at or below 19999, T is 20000.
    if (static_cast<float>(count[l]) / N < 0.99f) break;
    T = l;
  }
  const auto* pixels = reinterpret_cast<const unsigned short*>(gradient.pBuffer);
  int best = 0, bx = 0, by = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (At(gradient, x, y)[0] < T) continue;
      int length = 0;
      FindLengthByGradientDescent(length, x, y, H, W, pixels, gradient.nStride, gradient.nChannelNumber, kClimbMoves,
                                  kWeakEdge);
      // The strict comparison keeps the first of equally long walks in row order. If no walk has a
      // length, the start stays at (0, 0).
      if (length > best) best = length, bx = x, by = y;
    }
  // Half the edge width serves as the amount, 11 giving 5. The floor of 1 keeps a detected setting
  // from being one without effect.
  result.nAmount = best >= 2 ? best / 2 : 1;
  result.nHighLight = 0;
  long long sum = 0;
  int moves = 0;
  int box[4];
  // Repeats the winning walk to collect luma from channel 3. Division by moves is reached only on
  // a Weak end, after at least one pixel has been counted.
  if (Climb(bx, by, H, W, pixels, gradient.nStride, gradient.nChannelNumber, kClimbMoves, kWeakEdge, box,
            [&](const unsigned short* p) {
              sum += p[3];
              ++moves;
            }) == WalkEnd::Weak)
    result.nHighLight = static_cast<int>(sum / moves);
  // The lower limit also covers a walk that failed and left 0. Detect turns 35000 into 53 percent,
  // so detected levels lie between 53 and 100.
  result.nHighLight = std::clamp(result.nHighLight, 35000, 65535);
  DebugMsg("[Defringe] AT_high_light(%f), AT_pix_width(%f)", static_cast<double>(result.nHighLight),
           static_cast<double>(result.nAmount));
  return S_OK;
}

// Renders a vector field as streaks by smearing random noise along it. The caller's field is
// normalised in place; zero vectors stay zero and come out black.
HRESULT CDefringe::GetLICImg(std::vector<float>& field, int nWidth, int nHeight, std::vector<unsigned char>& image) {
  const size_t n = static_cast<size_t>(std::max(nWidth, 0)) * static_cast<size_t>(std::max(nHeight, 0));
  for (size_t i = 0; i < n; ++i) {
    const float x = field[2 * i], y = field[2 * i + 1];
    const float len = std::sqrt(x * x + y * y);
    if (len > 0.0f) field[2 * i] = x / len, field[2 * i + 1] = y / len;
  }
  std::vector<unsigned char> noise(n);
  for (unsigned char& v : noise) {
    const unsigned r = static_cast<unsigned>(std::rand());
    v = static_cast<unsigned char>(r + r / 256);
  }
  std::vector<float> ramp(2048);
  // One table serves both directions. Its size of 2048 has to match the 2047 that FlowImagingLIC
  // uses as its highest index.
  GenBoxFiltrLUT(2048, ramp.data(), ramp.data());
  image.assign(n, 0);
  FlowImagingLIC(nWidth, nHeight, field.data(), noise.data(), image.data(), ramp.data(), ramp.data(), 10.0f);
  return S_OK;
}

HRESULT CDefringe::DumpLIC(const tagPixelBuffer& gradient, const char* szName) {
  // A debugging aid, so the costly field and noise work is skipped when image dumps are off.
  if (!RetouchDebug::s_lEnableDumpImage) return S_OK;
  const int w = gradient.nWidth, h = gradient.nHeight;
  std::vector<float> field(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 2, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned short* p = At(gradient, x, y);
      // Pixels below the weak-edge limit keep a zero vector and so appear black in the picture.
      if (p[0] < kWeakEdge) continue;
      float* f = &field[(static_cast<size_t>(y) * w + x) * 2];
      f[0] = static_cast<float>(p[2] - 32768) * (1.0f / 32768.0f);
      f[1] = static_cast<float>(p[1] - 32768) * (1.0f / 32768.0f);
    }
  std::vector<unsigned char> image;
  GetLICImg(field, w, h, image);
  tagPixelBuffer view = finishing::NewBuffer(w, h, 1);
  BufferGuard freeView{view};
  if (!view.pBuffer) return finishing::NoMemory();
  // Widens the byte grey levels to the 16-bit range, 255 becoming 65025.
  for (size_t i = 0; i < image.size(); ++i) view.pBuffer[i] = static_cast<PIXEL>(image[i] * 255);
  return Dump(view, szName, ROMMRGB_SPACE, 0, RetouchDebug::s_szDebugImagePath);
}

// Shared body of the two DetectAutoDefringe overloads. The caller's setting is written only after
// all steps have succeeded, so a failure leaves it unchanged.
template <class TMaster>
static HRESULT Detect(CDefringe& effect, tagDefringeSetting& setting, const TMaster& master) {
  int w = 0, h = 0;
  float ratio = 0.0f;
  CDefringe::ReducedSize(WidthOf(master), master.nHeight, w, h, ratio);
  tagPixelBuffer reduced, analysis;
  BufferGuard freeReduced{reduced}, freeAnalysis{analysis};
  HRESULT hr = S_OK;
  finishing::Step(hr, L"[Defringe][DetectAutoDefringe] 0. CreateMasterStretchBuf",
                  [&] { return effect.CreateMasterStretchBuf(reduced, master, w, h); });
  if (hr < 0) return hr;
  {
    finishing::StepTimer t(L"[Defringe][DetectAutoDefringe] 0. Create Buf");
    analysis = finishing::NewBuffer(w, h, 4);
    if (!analysis.pBuffer) return finishing::NoMemory();
  }
  InternalDefringeParam found;
  finishing::Step(hr, L"[Defringe][DetectAutoDefringe] 1. CvtBGR2Y",
                  [&] { return effect.CvtBGR2Y(analysis, reduced); });
  const char* folder = RetouchDebug::s_szDebugImagePath;
  Dump(analysis, "zdetect0_y", ROMMRGB_SPACE, 3, folder);
  finishing::Step(hr, L"[Defringe][DetectAutoDefringe] 2. ComputeGradient",
                  [&] { return effect.ComputeGradient(analysis); });
  Dump(analysis, "zdetect2_gradient_0", ROMMRGB_SPACE, 0, folder);
  Dump(analysis, "zdetect2_gradient_1", ROMMRGB_SPACE, 1, folder);
  Dump(analysis, "zdetect2_gradient_2", ROMMRGB_SPACE, 2, folder);
  effect.DumpLIC(analysis, "zdetect2_lic");
  finishing::Step(hr, L"[Defringe][DetectAutoDefringe] 3. ComputeAdaptiveThreshold",
                  [&] { return effect.ComputeAdaptiveThreshold(found, analysis); });
  if (hr < 0) return hr;
  setting.nAmount = found.nAmount;
  // Converts the 16-bit luma level to the percentage that ComputeHighLightDefringeMask scales back
  // up.
  setting.nHighLight =
      std::clamp(static_cast<int>(static_cast<float>(found.nHighLight) * 100.0f / 65535.0f), 0, 100);
  return S_OK;
}

HRESULT CDefringe::DetectAutoDefringe(tagDefringeSetting& setting, const tagBufferData& master) {
  return Detect(*this, setting, master);
}

HRESULT CDefringe::DetectAutoDefringe(tagDefringeSetting& setting, const tagBufferDataChunk& master) {
  return Detect(*this, setting, master);
}

// ---- Sampling -------------------------------------------------------------

void GetInterVal(unsigned short* pOut, const tagPixelBuffer& src, float x, float y) {
  const float xs = std::max(0.0f, x - 0.5f);
  const float ys = std::max(0.0f, y - 0.5f);
  const int w1 = src.nWidth - 1, h1 = src.nHeight - 1;
  const int x0 = std::min(w1, static_cast<int>(xs)), x1 = std::min(w1, static_cast<int>(xs + 1.0f));
  const int y0 = std::min(h1, static_cast<int>(ys)), y1 = std::min(h1, static_cast<int>(ys + 1.0f));
  const unsigned fx = static_cast<unsigned>((xs - static_cast<float>(x0)) * 256.0f);
  const unsigned fy = static_cast<unsigned>((ys - static_cast<float>(y0)) * 256.0f);
  // Past the last centre x0 == x1 and fx may exceed 256: 256 - fx wraps in
  // this unsigned arithmetic, and the pixel's two weights still sum to 256.
  const unsigned long long wx = fx, wy = fy;
  const unsigned short* p = reinterpret_cast<const unsigned short*>(src.pBuffer);
  const ptrdiff_t s = src.nStride, c = src.nChannelNumber;
  const unsigned short* p00 = p + y0 * s + x0 * c;
  const unsigned short* p10 = p + y0 * s + x1 * c;
  const unsigned short* p01 = p + y1 * s + x0 * c;
  const unsigned short* p11 = p + y1 * s + x1 * c;
  for (int k = 0; k < 4; ++k) {
    const unsigned long long top = p00[k] * (256ull - wx) + p10[k] * wx;
    const unsigned long long bottom = p01[k] * (256ull - wx) + p11[k] * wx;
    // The weights of the two directions multiply to 256 * 256, which this division removes.
    pOut[k] = static_cast<unsigned short>((top * (256ull - wy) + bottom * wy) / 65536ull);
  }
}

// ---- Line integral convolution ----------------------------------------------

void FlowImagingLIC(int nWidth, int nHeight, const float* pField, const unsigned char* pNoise,
                    unsigned char* pImage, const float* pForwardLUT, const float* pBackwardLUT, float fL) {
  if (nWidth <= 0 || nHeight <= 0) return;
  // Caps the segments per direction, 30 for fL = 10, since very short segments could otherwise
  // keep a trace going for long.
  const int steps = static_cast<int>(3.0f * fL);
  // Maps a length of 0..fL to table index 0..2047.
  const float k = 2047.0f / fL;
  const float W = static_cast<float>(nWidth), H = static_cast<float>(nHeight);
  for (int j = 0; j < nHeight; ++j) {
    for (int i = 0; i < nWidth; ++i) {
      float t[2] = {0.0f, 0.0f}, wgt[2] = {0.0f, 0.0f};
      for (int d = 0; d < 2; ++d) {
        const float* lut = d == 0 ? pForwardLUT : pBackwardLUT;
        float length = 0.0f;
        int taken = 0;
        float px = static_cast<float>(i) + 0.5f, py = static_cast<float>(j) + 0.5f;
        while (length < fL && taken < steps) {
          const int cx = static_cast<int>(px), cy = static_cast<int>(py);
          const float* v = pField + 2 * (static_cast<ptrdiff_t>(cy) * nWidth + cx);
          float vx = v[0], vy = v[1];
          // A zero vector gives no direction. At the start pixel the weight of 1 with a sum of 0
          // yields black and avoids 0 / 0; further along it merely ends the trace.
          if (vx == 0.0f && vy == 0.0f) {
            if (taken == 0) {
              t[d] = 0.0f;
              wgt[d] = 1.0f;
            }
            break;
          }
          if (d == 1) {
            vx = -vx;
            vy = -vy;
          }
          const float fcx = static_cast<float>(cx), fcy = static_cast<float>(cy);
          // seg is the distance to the nearest cell border along the vector: from px = 3.5 with vx
          // = 0.5 the border at 4 is 1 away. Components within 0.05 of zero are ignored, as they
          // would divide by almost nothing.
          float seg = 100000.0f;
          if (vx < -0.05f) seg = (fcx - px) / vx;
          if (vx > 0.05f) seg = (fcx + 1.0f - px) / vx;
          if (vy < -0.05f) seg = std::min((fcy - py) / vy, seg);
          if (vy > 0.05f) seg = std::min((fcy + 1.0f - py) / vy, seg);
          // The last segment is cut to end exactly at fL, which ends the loop and keeps the table
          // index in range.
          if (length + seg > fL) {
            seg = fL - length;
            length = fL;
          } else {
            length = length + seg;
            // A small overshoot past the border, so that truncating the next position selects the
            // neighbouring cell and not the same one again.
            seg = seg + 0.0004f;
          }
          const float qx = vx * seg + px, qy = vy * seg + py;
          const float sx = (px + qx) * 0.5f, sy = (py + qy) * 0.5f;
          if (sx < 0.0f || sy < 0.0f || sx >= W || sy >= H) break;
          const float c = lut[static_cast<int>(length * k)];
          const float texel = pNoise[static_cast<ptrdiff_t>(static_cast<int>(sy)) * nWidth + static_cast<int>(sx)];
          // Weights the noise texel by the table's growth over this segment. With the linear ramp
          // from GenBoxFiltrLUT that is proportional to the segment's length.
          t[d] = texel * (c - wgt[d]) + t[d];
          wgt[d] = c;
          // Tested after the segment has been counted: its midpoint is inside, but the next round
          // would read the field outside its bounds.
          if (qx < 0.0f || qy < 0.0f || qx >= W || qy >= H) break;
          ++taken;
          px = qx;
          py = qy;
        }
      }
      const float value = (t[0] + t[1]) / (wgt[0] + wgt[1]);
      // Starts at 0 so that a NaN value, which fails both comparisons, gives black.
      unsigned char out = 0;
      if (value > 255.0f)
        out = 255;
      else if (value >= 0.0f)
        out = static_cast<unsigned char>(static_cast<int>(value));
      pImage[static_cast<ptrdiff_t>(j) * nWidth + i] = out;
    }
  }
}

// Fills an identity ramp, whose constant slope gives every stretch of a trace equal weight. Both
// pointers may name the same array.
void GenBoxFiltrLUT(int nSize, float* pForwardLUT, float* pBackwardLUT) {
  for (int k = 0; k < nSize; ++k) pForwardLUT[k] = pBackwardLUT[k] = static_cast<float>(k);
}

// Saturation as (max - min) / max on table-encoded values: encoded 20000, 40000, 40000 gives 0.5.
// A black pixel divides 0 by 0, and the caller's comparison is written with that in mind.
float GetSaturationVal(const unsigned short* pPixel, const float* pTable) {
  const float b = pTable[pPixel[0]], g = pTable[pPixel[1]], r = pTable[pPixel[2]];
  const float mx = std::max({b, g, r}), mn = std::min({b, g, r});
  return (mx - mn) / mx;
}

// ---- Mean blur -------------------------------------------------------------

HRESULT MeanBlur::Run(tagPixelBuffer& data_buffer, int nChannel, int n) {
  _ChkPtrRtn_(data_buffer.pBuffer);
  if (n <= 0 || data_buffer.nWidth < 2 * int64_t(n) || data_buffer.nHeight < 2 * int64_t(n)) return S_FALSE;
  if (RetouchModuleInfo::UseSSE41()) {
    BlurH_SIMD(data_buffer, nChannel, n);
    BlurV_SIMD(data_buffer, nChannel, n);
  } else {
    BlurH(data_buffer, nChannel, n);
    BlurV(data_buffer, nChannel, n);
  }
  return S_OK;
}

namespace {
// Moves the start to the wanted channel; the walk then steps over whole pixels, so the other
// channels are not touched.
unsigned short* ChannelBase(tagPixelBuffer& b, int nChannel) {
  return reinterpret_cast<unsigned short*>(b.pBuffer) + nChannel;
}
}  // namespace

int MeanBlur::BlurH(tagPixelBuffer& b, int nChannel, int n) {
  boxblur::BlurLines(ChannelBase(b, nChannel), boxblur::ChannelWalk(b, false), n, 0);
  return 0;
}
int MeanBlur::BlurV(tagPixelBuffer& b, int nChannel, int n) {
  boxblur::BlurLines(ChannelBase(b, nChannel), boxblur::ChannelWalk(b, true), n, 0);
  return 0;
}
int MeanBlur::BlurH_SIMD(tagPixelBuffer& b, int nChannel, int n) {
  boxblur::BlurLinesSSE41(ChannelBase(b, nChannel), boxblur::ChannelWalk(b, false), n);
  return 0;
}
int MeanBlur::BlurV_SIMD(tagPixelBuffer& b, int nChannel, int n) {
  boxblur::BlurLinesSSE41(ChannelBase(b, nChannel), boxblur::ChannelWalk(b, true), n);
  return 0;
}
