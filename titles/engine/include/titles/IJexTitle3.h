// The panorama title interface: seventeen operations in this order, each
// answering a result code. No base interface and no destructor slot; no
// engine of this system implements it.
#pragma once

#include "titles/TitleRecords.h"

namespace Jex_ImageUtility {
// Describes how titles on a panorama plane are placed, measured and animated, as pure virtual
// calls without an implementation. It follows the pattern of IJex_Title2: a string record is
// handed over with SetUIStringAttr2 and then applied to a numbered string with
// ChangeToUIStringAttr2. Projected positions depend on a viewer record that the caller passes with
// the call.
struct FPoint;  // points of a quad; no layout is fixed
}

class IJex_Title3 {
 public:
  virtual HRESULT SetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo) = 0;
  virtual HRESULT GetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo) = 0;
  virtual HRESULT UpdatePanoramaPlaneSrc(FLOAT value) = 0;
  virtual HRESULT GetCharacterPanoramaQuad(INT nString, INT nIndex, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad,
                                           BOOL bWithEffect) = 0;
  virtual HRESULT GetLinePanoramaQuad(INT nString, INT nLine, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad) = 0;
  virtual HRESULT GetMovePointPanoramaViewerInfo(FLOAT x, FLOAT y, TitlePanoramaViewerInfo& viewer, PFLOAT pX,
                                                 PFLOAT pY) = 0;
  virtual HRESULT SetUIStringAttr2(PStringAttr2 pAttr) = 0;
  virtual HRESULT ChangeToUIStringAttr2(INT nString) = 0;
  virtual HRESULT GetCurrentStringAttr2(INT nString, PStringAttr2 pAttr) = 0;
  virtual HRESULT AddStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr, TitleKeyframeOption option,
                                     TitleInterpolationMethod method, PTitleEase pEase) = 0;
  // As in GetStringKeyframe, the method is an output and precedes the option, while
  // AddStringKeyframe2 takes the option first.
  virtual HRESULT GetStringKeyframe2(UINT nString, UINT nIndex, PFLOAT pKeyTime, PStringAttr2 pAttr,
                                     TitleInterpolationMethod& method, TitleKeyframeOption option,
                                     PTitleEase pEase) = 0;
  virtual HRESULT GetInterpolatedStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr,
                                                 TitleKeyframeOption option) = 0;
  virtual HRESULT Get2DTitleViewInfo(FLOAT x, FLOAT y, CTitle360PlaneView* pView) = 0;
  virtual HRESULT Get360Title2DPosition(CTitle360PlaneView& view, PFLOAT pX, PFLOAT pY) = 0;
  virtual HRESULT SetPanoramaPlaneVisible(BOOL bVisible) = 0;
  // The point type is incomplete in this header, so code that sees no more than this can pass the
  // pointer along but cannot index the points or take their size.
  virtual HRESULT GetStringQuadEx(Jex_ImageUtility::FPoint** ppPoints, INT nString, TitleFPointType* pKinds,
                                  UINT uFlags) = 0;
  virtual HRESULT GetStringPanoramaQuad(Jex_ImageUtility::FPoint** ppPoints, BOOL** ppVisible, INT nString,
                                        TitlePanoramaViewerInfo& viewer, TitleFPointType* pKinds, UINT uFlags) = 0;

 protected:
  // Being protected, it stops callers from deleting an object through this interface.
  ~IJex_Title3() = default;
};
