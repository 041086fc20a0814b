/*
 * Pulls the skin under each eye toward a colour sampled below it, through a blurred mask bounded
 * by two curves. The setting class owns heap copies of the feature points per face, and the
 * geometry turns such points into one box per eye. GetEyeBagRemovalMaskRect has to come first,
 * because the mask and colour steps both take its boxes; ApplyEffect then needs masks, colours and
 * boxes together. The mask and colour steps build their curves through the same m_spline. Blending
 * writes only where a box meets the current tile, so the output buffer must already hold the
 * picture.
 */
#include "retouch/effect/face/v7/EyeBagRemoval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "FaceWarp.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/face/FaceSettingFields.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// The top bit is set, so the value counts as a failure wherever hr < 0 is tested. ApplyEffect also
// compares against it by value.
constexpr HRESULT kFeaturePointsUnusable = static_cast<HRESULT>(0x81000101);
// Upper limit of the strength before brightness is considered: an amount of 100 gives 0.8, an
// amount of 50 gives 0.4.
constexpr float kBlendScale = 0.8f;

// Needs n of at least 1, since pts[0] is read before the loop. Fractions are dropped on all four
// sides, and the other code treats right and bottom as exclusive.
void Bound(const PointD* const* pts, int n, tagVxRECT& rect) {
  double minX = pts[0]->x, maxX = pts[0]->x, minY = pts[0]->y, maxY = pts[0]->y;
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, pts[i]->x);
    maxX = std::max(maxX, pts[i]->x);
    minY = std::min(minY, pts[i]->y);
    maxY = std::max(maxY, pts[i]->y);
  }
  rect = {Trunc(minX), Trunc(minY), Trunc(maxX), Trunc(maxY)};
}

// Widens the box by the same distance on all sides, taken from its longer side, then cuts it to
// the picture. A box of 100 by 40 with t = 0.5 grows by max(50, 20) = 50 pixels each way. A box
// lying wholly outside the picture can come out empty or inverted, which the caller has to handle.
void Grow(tagVxRECT& r, double t, int nImgWidth, int nImgHeight) {
  const double w = static_cast<double>(r.right - r.left), h = static_cast<double>(r.bottom - r.top);
  const int64_t g = Trunc(std::max(w * t, h * t) + 0.5);
  r.left = std::max<int64_t>(0, r.left - g);
  r.top = std::max<int64_t>(0, r.top - g);
  r.right = std::min<int64_t>(nImgWidth, r.right + g);
  r.bottom = std::min<int64_t>(nImgHeight, r.bottom + g);
}

}  // namespace

// ---- analysis setting ----------------------------------------------------------

bool CInternalEyeBagRemovalInfoSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The cast yields null both for a null argument and for a setting of another type, so either one
  // compares as unequal.
  const auto* pSetting = dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(pOther);
  _ChkPtrRtnEx_(pSetting, false);
  return SameFacePoints(mapEffectSetting, pSetting->mapEffectSetting,
                        [](const FeaturePoints& a, const FeaturePoints& b) {
                          return SameValuesAs<settingfields::EyeBagPoints>(a, b);
                        });
}

HRESULT CInternalEyeBagRemovalInfoSetting::Update(const CBaseEffectSetting* pEffectSetting) {
  _ChkPtrRtn_(pEffectSetting);
  // The ID is compared before the cast, so a setting of another kind gives E_INVALIDARG, while a
  // matching ID on an object of another class gives E_POINTER.
  if (pEffectSetting->nSettingID != nSettingID) return E_INVALIDARG;
  const auto* pOther = dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(pEffectSetting);
  if (!pOther) {
    DebugMsg("%s", kUpdateNullMessage);
    return E_POINTER;
  }
  // The points held so far are released before the map is replaced; afterwards no entry would lead
  // to them any more.
  DeleteFaceInfo();
  if (pOther != this) mapEffectSetting = pOther->mapEffectSetting;
  return DeepCopyFaceInfoMap(mapEffectSetting);
}

// Replaces the points of each entry with a fresh copy and deletes the old object. It may therefore
// run only on entries that own their points: a pointer borrowed from another setting would be
// freed under its owner. When an allocation fails the entry is left with null and the result is
// still S_OK, so users of pFaceFPts have to test it.
HRESULT CInternalEyeBagRemovalInfoSetting::DeepCopyFaceInfo() {
  for (auto& entry : mapEffectSetting) {
    if (!entry.second.pFaceFPts) continue;
    FeaturePoints* pCopy = new (std::nothrow) FeaturePoints(*entry.second.pFaceFPts);
    delete entry.second.pFaceFPts;
    entry.second.pFaceFPts = pCopy;
  }
  return S_OK;
}

// Refreshes the points of the faces already in this setting; extra faces in the caller's map are
// ignored. A missing face stops the loop midway. With own faces 1, 2, 3 and points given for 1 and
// 3, face 1 is updated, face 2 returns E_FAIL and face 3 keeps its old points.
HRESULT CInternalEyeBagRemovalInfoSetting::UpdateFaceInfo(std::map<int, FeaturePoints>& mapFeaturePoints) {
  for (auto& entry : mapEffectSetting) {
    auto it = mapFeaturePoints.find(entry.first);
    if (it == mapFeaturePoints.end()) {
      DebugMsg("[UpdateFaceInfoMap] Error: Find no face info %d !!!", entry.first);
      DebugMsg("[Assert] UpdateFaceInfoMap<CSingleFaceInternalEyeBagRemovalSetting>(mapEffectSetting,mapFeaturePoints) "
               ", Error! hr=%x",
               static_cast<unsigned>(E_FAIL));
      return E_FAIL;
    }
    // Each entry owns its copy from the start, so none is left pointing into
    // the caller's map.
    delete entry.second.pFaceFPts;
    entry.second.pFaceFPts = new (std::nothrow) FeaturePoints(it->second);
  }
  return S_OK;
}

// Points are raw pointers owned by the entry, so they are deleted here before the helper works on
// the map. Setting them to null keeps a later delete of the same entry harmless. Only an amount of
// exactly 0 matches here, whereas ApplyEffect also does nothing for negative amounts.
HRESULT CInternalEyeBagRemovalInfoSetting::EraseNoEffectElement() {
  for (auto& entry : mapEffectSetting)
    if (entry.second.nAmount == 0) {
      delete entry.second.pFaceFPts;
      entry.second.pFaceFPts = nullptr;
    }
  return EraseNoEffectElementMap(mapEffectSetting);
}

// Follows the same order as EraseNoEffectElement: the points of every face other than nMaskID are
// freed first, then the map is reduced by the helper.
HRESULT CInternalEyeBagRemovalInfoSetting::ClearAndRemainElement(int nMaskID) {
  for (auto& entry : mapEffectSetting)
    if (entry.first != nMaskID) {
      delete entry.second.pFaceFPts;
      entry.second.pFaceFPts = nullptr;
    }
  return ClearAndRemainElementMap(mapEffectSetting, nMaskID);
}

// ---- geometry ------------------------------------------------------------------

HRESULT CEyeBagRemoval::m_fnGetExpandPt(int, int, const Eye& eye, const PointD& nosePt, PointD& cBot, PointD& lBot,
                                        PointD& rBot) {
  // The points below the eye are its corners and lower lid moved along the line from top to
  // bottom. The factor k stops the lid point at nose height, or at 1.25 eye heights if that is
  // nearer. With top.y 100, bottom.y 120 and nose.y 140, k is 1 and cBot.y is 140; with nose.y 180
  // the ratio 3 is cut to 1.25 and cBot.y is 145. The results are not clipped to the picture.
  const double h = eye.bottom.y - eye.top.y;
  // A flat eye has no axis to move along: its points stay where they are
  // rather than going to infinity.
  const double k = h == 0.0 ? 0.0 : std::min(1.25, (nosePt.y - eye.bottom.y) / h);
  const double dx = k * (eye.bottom.x - eye.top.x), dy = k * h;
  cBot = {eye.bottom.x + dx, eye.bottom.y + dy};
  lBot = {eye.left.x + dx, eye.left.y + dy};
  rBot = {eye.right.x + dx, eye.right.y + dy};
  return S_OK;
}

HRESULT CEyeBagRemoval::m_fnGetEffectRect(const Eye& lEye, const Eye& rEye, tagVxRECT& rectLeft,
                                          tagVxRECT& rectRight, const PointD& l_cBot, const PointD& l_lBot,
                                          const PointD& l_rBot, const PointD& r_cBot, const PointD& r_lBot,
                                          const PointD& r_rBot) {
  // The top of the eye is left out on purpose of the point list, so the box reaches from the
  // corners and the lower lid down to the moved points.
  const PointD* left[] = {&lEye.left, &lEye.right, &lEye.bottom, &l_cBot, &l_lBot, &l_rBot};
  const PointD* right[] = {&rEye.left, &rEye.right, &rEye.bottom, &r_cBot, &r_lBot, &r_rBot};
  Bound(left, 6, rectLeft);
  Bound(right, 6, rectRight);
  return S_OK;
}

// Computes one box per eye in picture coordinates. dFeather is a percentage here and in the
// setting, while m_fnFillEyeBagMask takes it already divided by 100. Either eye having an empty
// box before growing fails the whole call; an eye that only falls outside the picture does not.
HRESULT CEyeBagRemoval::GetEyeBagRemovalMaskRect(int nImgWidth, int nImgHeight, const Eye& lEye, const Eye& rEye,
                                                 const Nose& nose, double dFeather, tagVxRECT& rectMaskLeftEye,
                                                 tagVxRECT& rectMaskRightEye) {
  static const char* kName = "HRESULT CEyeBagRemoval::GetEyeBagRemovalMaskRect()";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  PointD l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot;
  m_fnGetExpandPt(nImgWidth, nImgHeight, lEye, nose.left, l_cBot, l_lBot, l_rBot);
  m_fnGetExpandPt(nImgWidth, nImgHeight, rEye, nose.right, r_cBot, r_lBot, r_rBot);
  m_fnGetEffectRect(lEye, rEye, rectMaskLeftEye, rectMaskRightEye, l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot);
  // Tested before Grow, because growing uses the longer side: a box with height but no width would
  // otherwise widen into one that looks usable.
  for (const tagVxRECT* r : {&rectMaskLeftEye, &rectMaskRightEye})
    if (r->right - r->left <= 0 || r->bottom - r->top <= 0) return E_FAIL;
  const double t = dFeather / 100.0;
  Grow(rectMaskLeftEye, t, nImgWidth, nImgHeight);
  Grow(rectMaskRightEye, t, nImgWidth, nImgHeight);
  // Cut to the picture, the box of an eye outside it is empty or inverted:
  // it becomes the empty box, so that no mask is sized from it and that eye
  // is left as it is.
  for (tagVxRECT* r : {&rectMaskLeftEye, &rectMaskRightEye})
    if (r->right - r->left <= 0 || r->bottom - r->top <= 0) *r = tagVxRECT{0, 0, 0, 0};
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// Accepts an eye whose corners run left to right and whose heights run top, centre, bottom, nose
// going down the picture. Equal values pass, so a flat eye is accepted. With bottom.y not below
// nose.y, the factor k in m_fnGetExpandPt cannot be negative for such an eye.
bool CEyeBagRemoval::m_fnCheckFeaturePtValid(const Eye& eye, const PointD& nosePt) {
  return !(eye.left.x > eye.right.x || eye.top.y > eye.bottom.y || eye.center.y > eye.bottom.y ||
           eye.top.y > eye.center.y || eye.top.y > nosePt.y || eye.bottom.y > nosePt.y);
}

// Sets up coordinates turned to the eye's slant, centred on the box, and finds the extent of the
// six curve points in them. The mask and the colour sampling both go through it, so they agree on
// where the curves lie.
bool CEyeBagRemoval::MakeFrame(const Eye& eye, const tagVxRECT& rect, const PointD& cBot, const PointD& lBot,
                               const PointD& rBot, EyeBagFrame& f) {
  const double ex = eye.right.x - eye.left.x, ey = eye.right.y - eye.left.y;
  const double len = std::sqrt(ex * ex + ey * ey);
  // Written as a negated comparison so that a NaN length is refused along with zero; the division
  // below needs a positive length.
  if (!(len > 0.0)) return false;
  // The slant comes from the vertical difference alone, so the angle stays between -90 and 90
  // degrees. An eye with both corners at the same height gives 0, leaving s at 0 and c at 1.
  const double a = std::asin(ey / len);
  f.s = std::sin(a);
  f.c = std::cos(a);
  f.center = {(rect.left + rect.right) * 0.5, (rect.top + rect.bottom) * 0.5};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  const PointD* pts[] = {&eye.left, &eye.bottom, &eye.right, &lBot, &cBot, &rBot};
  for (int i = 0; i < 6; ++i) {
    double X, Y;
    f.Map(*pts[i], X, Y);
    if (!std::isfinite(X) || !std::isfinite(Y)) return false;
    if (i == 0 || X < minX) minX = X;
    if (i == 0 || X > maxX) maxX = X;
    if (i == 0 || Y < minY) minY = Y;
    if (i == 0 || Y > maxY) maxY = Y;
  }
  f.minX = Trunc(minX);
  f.maxX = Trunc(maxX);
  f.minY = Trunc(minY);
  f.maxY = Trunc(maxY);
  // W and H are stored before the final test because m_fnFillEyeBagMask reads them after a false
  // return, to tell a frame of no height from one of no width.
  f.W = f.maxX - f.minX;
  f.H = f.maxY - f.minY;
  return f.W > 0 && f.H > 0;
}

// Makes a curve through three points, at 0, x1 and 255, and writes it out as a table giving a
// height for each horizontal position. The control points must be set before the table is asked
// for, and since m_spline is a member, each call replaces the curve of the one before.
HRESULT CEyeBagRemoval::BuildTable(const EyeBagFrame&, int x1, int y0, int y1, int y2, int* pTable) {
  const int xs[3] = {0, x1, 255};
  const int ys[3] = {y0, y1, y2};
  HRESULT hr = m_spline.UpdateControlPoints(xs, ys, 3, 255);
  if (hr < 0) return hr;
  return m_spline.UpdateMappingTable(pTable, 255);
}

// ---- masks ---------------------------------------------------------------------

int CEyeBagRemoval::BlurRadius(int64_t W, double dFeather) {
  return static_cast<int>(Trunc(static_cast<double>(W) / (dFeather * 36.0) + 0.5));
}

// Converts the blur radius to the 0 to 255 height scale of the tables: M = 10 with H = 50 gives
// 51. For a radius of zero or more, the test M < H also keeps a height of zero out of the
// division.
int CEyeBagRemoval::BandOffset(int M, int64_t H) {
  return M < H ? static_cast<int>(Trunc(static_cast<double>(M) / static_cast<double>(H) * 255.0)) : 255;
}

// Decides whether a picture pixel belongs to the band between the curves. The upper curve is
// lowered by nOffset, leaving room for the blur to spread back up toward the lid. With pUpper[i] =
// 40, nOffset = 51 and pLower[i] = 200, heights 91 to 200 are inside, both ends included.
bool CEyeBagRemoval::InBand(const EyeBagMaskParam& p, int64_t x, int64_t y) {
  const EyeBagFrame& f = p.frame;
  double X, Y;
  f.Map(PointD{static_cast<double>(x), static_cast<double>(y)}, X, Y);
  const int64_t xr = Trunc(X + 0.5), yr = Trunc(Y + 0.5);
  // The range is checked before nx and ny are used, since i indexes the two 256-entry tables. The
  // upper limits are exclusive.
  if (xr < f.minX || xr >= f.maxX || yr < f.minY || yr >= f.maxY) return false;
  const int i = f.nx(static_cast<double>(xr));
  const int v = f.ny(static_cast<double>(yr));
  return p.pUpper[i] + p.nOffset <= v && v <= p.pLower[i];
}

HRESULT CEyeBagRemoval::FillEyeBagMask_Accelerator_ROIProc(const unsigned char*, unsigned char* pDst,
                                                           const EyeBagMaskParam* pParam, const tagVxRECT&,
                                                           const tagVxRECT& rcDst, int, int nDstStride, int,
                                                           int nDstStep) const {
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  // Rows and columns count from the corner of the mask box, so the box origin is added to get
  // picture coordinates for InBand. Only 255 is ever written and nothing is cleared: the mask must
  // arrive zeroed.
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row)
    for (int64_t col = rcDst.left; col < rcDst.right; ++col)
      if (InBand(*pParam, pParam->rect.left + col, pParam->rect.top + row))
        pDst[row * nDstStride + col * nDstStep] = 255;
  return S_OK;
}

// Draws the band into the mask, then blurs it into a second buffer that takes the place of the
// first. Both are handled with malloc and free, so the caller must supply a malloc'd buffer and
// release whatever pBuffer holds afterwards. On failure the buffer passed in stays in place, and
// GenerateEyeBagMask frees it.
HRESULT CEyeBagRemoval::m_fnFillEyeBagMask(tagBufferData& maskBuffer, const tagVxRECT& rect, const Eye& eye,
                                           const PointD& cBot, const PointD& lBot, const PointD& rBot,
                                           double dFeather) {
  if (!maskBuffer.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtn_] maskBuffer.pBuffer is nullptr!");
    return E_POINTER;
  }
  EyeBagMaskParam param;
  EyeBagFrame& f = param.frame;
  // A box without width or height, or no feather, would take the curve
  // scale or the blur radius through a division by zero. A box of no height
  // holds no pixel of the band: the mask stays empty, which is no failure;
  // one of no width leaves the curves no middle point.
  const bool bFrame = MakeFrame(eye, rect, cBot, lBot, rBot, f);
  if (!(dFeather > 0.0)) return E_INVALIDARG;
  if (!bFrame) return f.W > 0 && f.H == 0 ? S_OK : E_INVALIDARG;
  double X[6], Y[6];
  const PointD* pts[] = {&eye.left, &eye.bottom, &eye.right, &lBot, &cBot, &rBot};
  for (int i = 0; i < 6; ++i) f.Map(*pts[i], X[i], Y[i]);
  std::unique_ptr<int[]> upper(new (std::nothrow) int[256]);
  std::unique_ptr<int[]> lower(new (std::nothrow) int[256]);
  if (!upper || !lower) return E_OUTOFMEMORY;
  // The upper curve runs through the eye's left corner, lower lid and right corner; the lower one,
  // built next, runs through the same three points after their move downward. Indices follow the
  // order of pts.
  HRESULT hr = BuildTable(f, f.nx(X[1]), f.ny(Y[0]), f.ny(Y[1]), f.ny(Y[2]), upper.get());
  if (hr < 0) return hr;
  hr = BuildTable(f, f.nx(X[4]), f.ny(Y[3]), f.ny(Y[4]), f.ny(Y[5]), lower.get());
  if (hr < 0) return hr;
  const int M = BlurRadius(f.W, dFeather);
  // param holds plain pointers to the tables and lives on this stack frame, so all stripes have to
  // finish before the function returns.
  param.rect = rect;
  param.pUpper = upper.get();
  param.pLower = lower.get();
  param.nBlurRadius = M;
  param.nOffset = BandOffset(M, f.H);
  const int nW = maskBuffer.nWidth, nH = maskBuffer.nHeight, nStride = maskBuffer.nStride;
  // An eye whose box was reduced to the empty one ends here if its mask has no size, and the
  // caller then drops that mask.
  if (nW <= 0 || nH <= 0 || nStride < nW) return E_INVALIDARG;
  unsigned char* pMask = maskBuffer.pBuffer;
  hr = RunStripesOrInline(
      [&] {
        auto fn = RetouchModuleInfo::UseSSE41() ? &CEyeBagRemoval::FillEyeBagMask_Accelerator_ROIProc_SSE41
                                                : &CEyeBagRemoval::FillEyeBagMask_Accelerator_ROIProc;
        StripeJob<CEyeBagRemoval, EyeBagMaskParam, true, unsigned char, unsigned char> job(
            this, fn, pMask, pMask, nStride, nStride, 1, 1, nW, nH, &param);
        return RunStripeJob(job);
      },
      [&] {
        const tagVxRECT whole{0, 0, nW, nH};
        return FillEyeBagMask_Accelerator_ROIProc(pMask, pMask, &param, whole, whole, nStride, nStride, 1, 1);
      });
  if (hr < 0) return hr;
  // The blur writes to a separate buffer, so its input stays unchanged while neighbours are read.
  // The cast to size_t makes the product of height and stride wider than int where size_t is.
  auto* pBlurred = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(nH) * nStride));
  if (!pBlurred) return E_OUTOFMEMORY;
  hr = m_blur.BlurAlpha(pMask, pBlurred, nW, nH, nStride, M, 0);
  if (hr < 0) {
    std::free(pBlurred);
    return hr;
  }
  std::free(maskBuffer.pBuffer);
  maskBuffer.pBuffer = pBlurred;
  return hr;
}

// Fills both masks from the boxes of GetEyeBagRemovalMaskRect, using the same feature points. Both
// buffers must be allocated on entry: if one is missing neither is filled. S_OK does not mean that
// both masks exist, because an eye that failed is marked only by a null pBuffer.
HRESULT CEyeBagRemoval::GenerateEyeBagMask(int nImgWidth, int nImgHeight,
                                           const CSingleFaceEyeBagRemovalSetting* pEffectSetting,
                                           tagBufferData& lEyeMask, tagBufferData& rEyeMask,
                                           const tagVxRECT& rectMaskLeftEye, const tagVxRECT& rectMaskRightEye) {
  static const char* kName = "HRESULT CEyeBagRemoval::GenerateEyeBagMask()";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pEffectSetting);
  _ChkPtrRtn_(pEffectSetting->pFaceFPts);
  // A mask without memory fails the per-face step, which the caller reports.
  if (!lEyeMask.pBuffer || !rEyeMask.pBuffer) {
    DebugMsg(!lEyeMask.pBuffer ? "[Assert][_ChkPtrRtn_] lEyeMask.pBuffer is nullptr!"
                               : "[Assert][_ChkPtrRtn_] rEyeMask.pBuffer is nullptr!");
    DebugMsg("[Assert] m_fnGenerateEyeBagMask(pEffectSetting, lEyeMask, rEyeMask, rectMaskLeftEye, rectMaskRightEye, "
             "l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot) , Error! (No return) hr=%x",
             static_cast<unsigned>(E_POINTER));
    return E_POINTER;
  }
  const FeaturePoints& fp = *pEffectSetting->pFaceFPts;
  PointD l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot;
  m_fnGetExpandPt(nImgWidth, nImgHeight, fp.lEye, fp.nose.left, l_cBot, l_lBot, l_rBot);
  m_fnGetExpandPt(nImgWidth, nImgHeight, fp.rEye, fp.nose.right, r_cBot, r_lBot, r_rBot);
  const double f = pEffectSetting->dFeather / 100.0;
  // An eye whose fill fails has no mask; the other eye keeps its own.
  if (m_fnFillEyeBagMask(lEyeMask, rectMaskLeftEye, fp.lEye, l_cBot, l_lBot, l_rBot, f) < 0) {
    std::free(lEyeMask.pBuffer);
    lEyeMask.pBuffer = nullptr;
  }
  if (m_fnFillEyeBagMask(rEyeMask, rectMaskRightEye, fp.rEye, r_cBot, r_lBot, r_rBot, f) < 0) {
    std::free(rEyeMask.pBuffer);
    rEyeMask.pBuffer = nullptr;
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// ---- skin colour ---------------------------------------------------------------

HRESULT CEyeBagRemoval::m_fnMeasureSkinColor(const tagPixelBuffer& inputBuffer, const Eye& eye,
                                             const tagVxRECT& rect, const PointD& cBot, const PointD& lBot,
                                             const PointD& rBot, SkinColor& color) {
  _ChkPtrRtn_(inputBuffer.pBuffer);
  EyeBagFrame f;
  // A box without width or height holds no sample: the record stays as
  // given, and the other eye is still measured.
  if (!MakeFrame(eye, rect, cBot, lBot, rBot, f)) return S_OK;
  double X[3], Y[3];
  f.Map(lBot, X[0], Y[0]);
  f.Map(cBot, X[1], Y[1]);
  f.Map(rBot, X[2], Y[2]);
  std::unique_ptr<int[]> pMappingTable(new (std::nothrow) int[256]);
  _ChkPtrRtnNoMemory_(pMappingTable.get());
  // The clamp keeps the middle control point strictly between the fixed ends at 0 and 255, even
  // when the lid point falls on the edge of the frame.
  const HRESULT hr = BuildTable(f, std::clamp(f.nx(X[1]), 1, 254), f.ny(Y[0]), f.ny(Y[1]), f.ny(Y[2]),
                                pMappingTable.get());
  if (hr < 0) return hr;
  // Lets sampling begin slightly above the lower curve, by 5 percent of the frame height but at
  // least 2 pixels. With H = 100 the margin is 5, so a pixel 60 rows down counts as 65 and gets w
  // = 166.
  const double m = std::max(2.0, 0.05 * static_cast<double>(f.H));
  double sumR = 0.0, sumG = 0.0;
  int64_t n = 0, sumI = 0;
  for (int64_t y = rect.top; y < rect.bottom; ++y)
    for (int64_t x = rect.left; x < rect.right; ++x) {
      double Xm, Ym;
      f.Map(PointD{static_cast<double>(x), static_cast<double>(y)}, Xm, Ym);
      const int64_t xr = Trunc(Xm + 0.5), yr = Trunc(Ym + 0.5);
      if (xr < f.minX || xr >= f.maxX || yr < f.minY || yr >= f.maxY) continue;
      const int i = f.nx(static_cast<double>(xr));
      const int64_t w = Trunc((yr - f.minY + m) / f.H * 255.0 + 0.5);
      if (w < pMappingTable[i]) continue;
      const PIXEL* p = inputBuffer.pBuffer + y * inputBuffer.nStride + x * inputBuffer.nChannelNumber;
      const int S = p[0] + p[1] + p[2];
      // A fully black pixel has no colour ratio and would divide by zero, so it counts neither in
      // the sums nor in n.
      if (S <= 0) continue;
      sumR += static_cast<double>(p[2]) / S;
      sumG += static_cast<double>(p[1]) / S;
      sumI += Trunc(S / 3.0 + 0.5);
      ++n;
    }
  if (n == 0) return S_OK;
  // The sums are added to what the record already holds before dividing, so the averages are right
  // only for a record that comes in with both ratios at zero.
  color.dRatioR += sumR;
  color.dRatioG += sumG;
  color.dRatioR /= static_cast<double>(n);
  color.dRatioG /= static_cast<double>(n);
  color.nIntensity = static_cast<int32_t>(Trunc(static_cast<double>(sumI) / n + 0.5));
  color.dRatioB = 1.0 - color.dRatioR - color.dRatioG;
  auto channel = [&](double ratio) {
    // Turns a ratio back into a channel value: ratio 0.5 at intensity 20000 gives 0.5 * 20000 * 3
    // = 30000. Ratios are averaged without regard to brightness, so a strongly tinted dark pixel
    // weighs as much as a bright one and the product can pass 65535; hence the clamp.
    return static_cast<int32_t>(std::clamp<int64_t>(Trunc(ratio * color.nIntensity * 3.0 + 0.5), 0, 65535));
  };
  color.nRed = channel(color.dRatioR);
  color.nGreen = channel(color.dRatioG);
  color.nBlue = channel(color.dRatioB);
  return S_OK;
}

// Takes the same eyes, nose and boxes as the mask step, so that the samples sit next to the band.
// A failure on the left eye returns before the right one is measured.
HRESULT CEyeBagRemoval::MeasureSkinColor(const tagPixelBuffer& inputBuffer, const Eye& leftEye,
                                         const Eye& rightEye, const Nose& nose, const tagVxRECT& rectMaskLeftEye,
                                         const tagVxRECT& rectMaskRightEye, SkinColor& colorLeftEye,
                                         SkinColor& colorRightEye) {
  PointD l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot;
  m_fnGetExpandPt(inputBuffer.nWidth, inputBuffer.nHeight, leftEye, nose.left, l_cBot, l_lBot, l_rBot);
  m_fnGetExpandPt(inputBuffer.nWidth, inputBuffer.nHeight, rightEye, nose.right, r_cBot, r_lBot, r_rBot);
  HRESULT hr = m_fnMeasureSkinColor(inputBuffer, leftEye, rectMaskLeftEye, l_cBot, l_lBot, l_rBot, colorLeftEye);
  if (hr < 0) {
    DebugMsg(
        "[Assert] m_fnMeasureSkinColor( inputBuffer, leftEye, rectMaskLeftEye, l_cBot, l_lBot, l_rBot, colorLeftEye ) "
        ", Error! hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  hr = m_fnMeasureSkinColor(inputBuffer, rightEye, rectMaskRightEye, r_cBot, r_lBot, r_rBot, colorRightEye);
  if (hr < 0) {
    DebugMsg(
        "[Assert] m_fnMeasureSkinColor( inputBuffer, rightEye, rectMaskRightEye, r_cBot, r_lBot, r_rBot, "
        "colorRightEye ) , Error! hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

// ---- blend ---------------------------------------------------------------------

void CEyeBagRemoval::BlendPixel(const PIXEL* pIn, PIXEL* pOut, unsigned char v, const SkinColor& color,
                                double dStrength) {
  const double B = pIn[0], G = pIn[1], R = pIn[2];
  const double C = (B + G + R) / 3.0;
  double D = v / 255.0 * dStrength;
  // Pixels no brighter than the skin get the full D; brighter ones get it scaled by how far they
  // exceed it. With intensity 20000 and D = 0.8, a pixel of 25000 has the factor 3 * 5000 / 25000
  // = 0.6 and D = 0.48, while one of 40000 has 1.5 and 1.2, clamped to 1. A non-negative intensity
  // ensures C is above zero here.
  if (color.nIntensity < C) D = D * 3.0 * (C - color.nIntensity) / C;
  D = std::clamp(D, 0.0, 1.0);
  pOut[0] = static_cast<PIXEL>(Trunc(B * (1.0 - D) + color.nBlue * D + 0.5));
  pOut[1] = static_cast<PIXEL>(Trunc(G * (1.0 - D) + color.nGreen * D + 0.5));
  pOut[2] = static_cast<PIXEL>(Trunc(R * (1.0 - D) + color.nRed * D + 0.5));
}

HRESULT CEyeBagRemoval::ApplyEyeBagRemovalBlend_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                    const EyeBagBlendParam* pParam,
                                                                    const tagVxRECT&, const tagVxRECT& rcDst,
                                                                    int nSrcStride, int nDstStride, int nSrcStep,
                                                                    int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const tagBufferData& mask = *pParam->pMask;
  const tagVxRECT& M = *pParam->pMaskRect;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int64_t y = pParam->work.top + row;
    // Lines up the mask row with column 0 of the work area: with M.left = 100 and work.left = 120,
    // pM starts at mask column 20.
    const unsigned char* pM = mask.pBuffer + (y - M.top) * mask.nStride - M.left + pParam->work.left;
    for (int64_t col = rcDst.left; col < rcDst.right; ++col)
      BlendPixel(pSrc + row * nSrcStride + col * nSrcStep, pDst + row * nDstStride + col * nDstStep, pM[col],
                 *pParam->pColor, pParam->dStrength);
  }
  return S_OK;
}

// Blends the part of one eye's box that lies in the current tile. The buffers start at the corner
// of curROI, the mask at the corner of rectMask, and the work area is their overlap in picture
// coordinates.
HRESULT CEyeBagRemoval::m_fnApplyEyeBagRemovalBlend(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                                                    const SkinColor& color, const tagVxRECT& curROI,
                                                    const tagBufferData& EyeMask, const tagVxRECT& rectMask,
                                                    int nAmount) const {
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  _ChkPtrRtn_(EyeMask.pBuffer);
  const tagVxRECT& M = rectMask;
  const tagVxRECT& T = curROI;
  // Right and bottom are exclusive, so boxes that merely touch do not overlap. S_FALSE tells the
  // caller that nothing was written.
  if (M.left >= T.right || T.left >= M.right || M.top >= T.bottom || T.top >= M.bottom) return S_FALSE;
  EyeBagBlendParam param;
  param.pMask = &EyeMask;
  param.pROI = &curROI;
  param.pMaskRect = &rectMask;
  param.pColor = &color;
  param.work = {std::max(M.left, T.left), std::max(M.top, T.top), std::min(M.right, T.right),
                std::min(M.bottom, T.bottom)};
  param.dStrength = nAmount / 100.0 * static_cast<double>(kBlendScale);
  const int nW = static_cast<int>(param.work.right - param.work.left);
  const int nH = static_cast<int>(param.work.bottom - param.work.top);
  const int64_t dx = param.work.left - T.left, dy = param.work.top - T.top;
  // Strides and steps count samples, not bytes, as the pointers are PIXEL pointers. A tile at left
  // 256 and a mask at left 300 give dx = 44, which is 176 samples in with four channels.
  const PIXEL* pIn = inputBuffer.pBuffer + dy * inputBuffer.nStride + dx * inputBuffer.nChannelNumber;
  PIXEL* pOut = outputBuffer.pBuffer + dy * outputBuffer.nStride + dx * outputBuffer.nChannelNumber;
  const int nInStride = inputBuffer.nStride, nOutStride = outputBuffer.nStride;
  const int nInStep = inputBuffer.nChannelNumber, nOutStep = outputBuffer.nChannelNumber;
  return RunStripesOrInline(
      [&] {
        // The vector routine reads four samples per pixel, whatever the
        // buffers say.
        auto fn = RetouchModuleInfo::UseSSE41() && nInStep == 4 && nOutStep == 4
                      ? &CEyeBagRemoval::ApplyEyeBagRemovalBlend_Accelerator_ROIProc_SSE41
                      : &CEyeBagRemoval::ApplyEyeBagRemovalBlend_Accelerator_ROIProc;
        StripeJob<CEyeBagRemoval, EyeBagBlendParam, true> job(this, fn, pIn, pOut, nInStride, nOutStride, nInStep,
                                                               nOutStep, nW, nH, &param);
        return RunStripeJob(job);
      },
      [&] {
        if (nW <= 0 || nH <= 0) return S_OK;
        const tagVxRECT whole{0, 0, nW, nH};
        return ApplyEyeBagRemovalBlend_Accelerator_ROIProc(pIn, pOut, &param, whole, whole, nInStride, nOutStride,
                                                          nInStep, nOutStep);
      });
}

// Shows the mask itself in place of the picture: mask value 255 becomes 65535 in the first sample,
// the next two are zeroed and the fourth is set to full. The input is checked for null but not
// read, and a miss returns 1 just as the blend returns S_FALSE.
HRESULT CEyeBagRemoval::m_fnApplyEyeBagRemovalDebug(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                                                    const tagVxRECT& curROI, const tagVxRECT& rectMask,
                                                    const BYTE* pEyeMask, int nMaskStride) const {
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  _ChkPtrRtn_(pEyeMask);
  const tagVxRECT& M = rectMask;
  const tagVxRECT& T = curROI;
  if (M.left >= T.right || T.left >= M.right || M.top >= T.bottom || T.top >= M.bottom) return 1;
  const int nStep = outputBuffer.nChannelNumber > 0 ? outputBuffer.nChannelNumber : 4;
  for (int64_t y = std::max(M.top, T.top); y < std::min(M.bottom, T.bottom); ++y)
    for (int64_t x = std::max(M.left, T.left); x < std::min(M.right, T.right); ++x) {
      const BYTE v = pEyeMask[(y - M.top) * nMaskStride + (x - M.left)];
      PIXEL* p = outputBuffer.pBuffer + (y - T.top) * outputBuffer.nStride + (x - T.left) * nStep;
      p[0] = static_cast<PIXEL>(std::trunc(v / 255.0 * 65535));
      p[1] = p[2] = 0;
      p[3] = 65535;
    }
  return S_OK;
}

// Runs the blend for both eyes on one tile. An amount of zero or less succeeds without writing
// anything, so the output is then whatever the caller put there.
HRESULT CEyeBagRemoval::ApplyEffect(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                                    const CSingleFaceEyeBagRemovalSetting* pEffectSetting, const tagVxRECT& curROI,
                                    const tagBufferData& lEyeMask, const tagBufferData& rEyeMask,
                                    const SkinColor& colorLeftEye, const SkinColor& colorRightEye,
                                    const tagVxRECT& rectMaskLeftEye, const tagVxRECT& rectMaskRightEye) const {
  static const char* kName = "HRESULT CEyeBagRemoval::ApplyEffect()";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  _ChkPtrRtn_(pEffectSetting);
  _ChkPtrRtn_(pEffectSetting->pFaceFPts);
  if (inputBuffer.nWidth != outputBuffer.nWidth || inputBuffer.nHeight != outputBuffer.nHeight)
    return E_INVALIDARG;
  if (pEffectSetting->nAmount <= 0) {
    DebugMsg("INTERFACE: %s%s", kName, "() end");
    return S_OK;
  }
  const FeaturePoints& fp = *pEffectSetting->pFaceFPts;
  // An eye without a measured colour would be pulled toward black: it is
  // left alone, like an eye whose mask misses the tile.
  auto blendEye = [&](const Eye& eye, const PointD& nosePt, const SkinColor& color, const tagBufferData& mask,
                      const tagVxRECT& rect, const char* pMessage) -> HRESULT {
    // The points are checked before the colour, so unusable points are reported even for an eye
    // that was never measured.
    if (!m_fnCheckFeaturePtValid(eye, nosePt)) return kFeaturePointsUnusable;
    if (!IsMeasured(color)) return S_FALSE;
    const HRESULT hr =
        m_fnApplyEyeBagRemovalBlend(inputBuffer, outputBuffer, color, curROI, mask, rect, pEffectSetting->nAmount);
    if (hr < 0) DebugMsg(pMessage, static_cast<unsigned>(hr));
    return hr;
  };
  const HRESULT hrLeft = blendEye(fp.lEye, fp.nose.left, colorLeftEye, lEyeMask, rectMaskLeftEye,
                                  "[Assert] m_fnApplyEyeBagRemovalBlend(inputBuffer, outputBuffer, colorLeftEye, "
                                  "curROI, lEyeMask, rectMaskLeftEye, pEffectSetting->nAmount) , Error! (No return) "
                                  "hr=%x");
  // The right eye is handled whatever the left one returned. When only the right eye has unusable
  // points, the left blend may already be in the output by the time the error is returned.
  const HRESULT hrRight = blendEye(fp.rEye, fp.nose.right, colorRightEye, rEyeMask, rectMaskRightEye,
                                   "[Assert] m_fnApplyEyeBagRemovalBlend(inputBuffer, outputBuffer, colorRightEye, "
                                   "curROI, rEyeMask, rectMaskRightEye, pEffectSetting->nAmount) , Error! (No "
                                   "return) hr=%x");
  // Tested by value before the codes are merged below, since combining would mix its bits with
  // those of the other eye.
  if (hrLeft == kFeaturePointsUnusable || hrRight == kFeaturePointsUnusable) return kFeaturePointsUnusable;
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  // Merging the bits gives S_OK only if both eyes were blended, S_FALSE if at least one was
  // skipped and none failed, and a negative value if either failed. After two different failures
  // the result may match neither code, so callers should rely on its sign.
  return static_cast<HRESULT>(static_cast<unsigned>(hrLeft) | static_cast<unsigned>(hrRight));
}

bool CEyeBagRemoval::IsNoEffect(const CEyeBagRemovalSetting* pSetting) {
  _ChkPtrRtnBOOL_(pSetting);
  return pSetting->IsNoEffect();
}

bool CEyeBagRemoval::IsNoEffect(const CInternalEyeBagRemovalInfoSetting* pSetting) {
  _ChkPtrRtnBOOL_(pSetting);
  return pSetting->IsNoEffect();
}
