/* The panorama title interface (titles/IJexTitle3.h) as scripts call it,
 * under the conventions of the engine interface (TitleEngine.i): one
 * function per slot, trailing defaulted parameters left out by count (the
 * overload rows refuse other counts), references never null. The interface
 * is unrelated to IJex_Title2: neither is accepted as the other. */
%{
#include "titles/IJexTitle3.h"

template <>
struct VxTitleDeleteRules<IJex_Title3> : std::integral_constant<int, VxSelfUnownedKept> {};
%}

%nodefaultctor IJex_Title3;
%feature("compactdefaultargs") IJex_Title3::AddStringKeyframe2;
%feature("compactdefaultargs") IJex_Title3::GetStringKeyframe2;
%feature("compactdefaultargs") IJex_Title3::GetStringQuadEx;
%feature("compactdefaultargs") IJex_Title3::GetStringPanoramaQuad;

class IJex_Title3 {
 public:
  HRESULT SetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo);
  HRESULT GetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo);
  HRESULT UpdatePanoramaPlaneSrc(FLOAT value);
  HRESULT GetCharacterPanoramaQuad(INT nString, INT nIndex, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad,
                                   BOOL bWithEffect);
  HRESULT GetLinePanoramaQuad(INT nString, INT nLine, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad);
  HRESULT GetMovePointPanoramaViewerInfo(FLOAT x, FLOAT y, TitlePanoramaViewerInfo& viewer, PFLOAT pX, PFLOAT pY);
  HRESULT SetUIStringAttr2(PStringAttr2 pAttr);
  HRESULT ChangeToUIStringAttr2(INT nString);
  HRESULT GetCurrentStringAttr2(INT nString, PStringAttr2 pAttr);
  HRESULT AddStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr, TitleKeyframeOption option,
                             TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, PTitleEase pEase = NULL);
  HRESULT GetStringKeyframe2(UINT nString, UINT nIndex, PFLOAT pKeyTime, PStringAttr2 pAttr,
                             TitleInterpolationMethod& method, TitleKeyframeOption option, PTitleEase pEase = NULL);
  HRESULT GetInterpolatedStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr, TitleKeyframeOption option);
  HRESULT Get2DTitleViewInfo(FLOAT x, FLOAT y, CTitle360PlaneView* pView);
  HRESULT Get360Title2DPosition(CTitle360PlaneView& view, PFLOAT pX, PFLOAT pY);
  HRESULT SetPanoramaPlaneVisible(BOOL bVisible);
  HRESULT GetStringQuadEx(Jex_ImageUtility::FPoint** ppPoints, INT nString, TitleFPointType* pKinds = NULL,
                          UINT uFlags = 1);
  HRESULT GetStringPanoramaQuad(Jex_ImageUtility::FPoint** ppPoints, BOOL** ppVisible, INT nString,
                                TitlePanoramaViewerInfo& viewer, TitleFPointType* pKinds = NULL, UINT uFlags = 1);
  %extend {
    /* Only an object the script owns is freed, as storage. */
    ~IJex_Title3() { ::operator delete(static_cast<void*>($self)); }
  }
};
