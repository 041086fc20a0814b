/* The engine interface as scripts call it: one function per slot, the
 * engine object first, each argument converted by its declared type and the
 * slot's result returned as it is (titles/IJexTitle2.h is the native
 * declaration; the compiler checks every call against it). Scripts get
 * engines from the objects that own them, never through this class.
 *
 * - Trailing defaulted parameters may be left out: one function per slot
 *   (the count alone picks the form), and a count no form takes is refused
 *   by the overload rows (TitleEngineOverloads.inc).
 * - Opaque values (PBYTE, PINT, PDWORD, PFLOAT, PCHAR, LPRECT, PVOID,
 *   S3DViewerDisType) pass the value stored in their holder; INT & and
 *   TitleInterpolationMethod & pass the holder's address.
 * - The path texts come back as holders of LPCSTR / LPCWSTR.
 * - GetStringText converts the script's text but hands the slot no buffer:
 *   the slot answers the length only and writes nothing, so the script's
 *   (possibly shorter) copy is never overrun. */
%{
#include "TitleCallGate.h"
#include "titles/IJexTitle2.h"
%}

/* The engine object of every slot's function: taken as any object argument
 * is (swig/HandedOut.i); a call made while another thread's call works on the
 * same engine (an object's operation with the interpreter lock given up)
 * is refused with RuntimeError "Busy with a call on another thread" and
 * touches nothing (engine/TitleCallGate.h). */
%typemap(check, noblock=1, fragment="vx_handles") IJex_Title2* self (titles::EngineCall vxEngineCall) {
  if (!$1 && VX_SELF_NONE("$symname") == VxSelfNoneReturns) return SWIG_Py_Void();
  if (vxSelfDeleted$argnum && !(VxSelfDeleteRules<$*ltype, VX_SELF_DELETE>() & VxSelfUnownedDeleted)) {
    VxForgetHandles(vxSelfDeleted$argnum->ptr);
  }
  if (!vxEngineCall.Enter($1)) {
    PyErr_SetString(PyExc_RuntimeError, titles::kBusyText);
    SWIG_fail;
  }
}

%nodefaultctor IJex_Title2;
%feature("compactdefaultargs") IJex_Title2::AddNewString;
%feature("compactdefaultargs") IJex_Title2::GetCharacterRect;
%feature("compactdefaultargs") IJex_Title2::GetCharacterQuad;
%feature("compactdefaultargs") IJex_Title2::AddStringKeyframe;
%feature("compactdefaultargs") IJex_Title2::GetStringKeyframe;

%feature("compactdefaultargs") IJex_Title2::AddCharKeyframe;
%feature("compactdefaultargs") IJex_Title2::GetCharKeyframe;
%feature("compactdefaultargs") IJex_Title2::UpdateInterpolatedKeyframe;
%feature("compactdefaultargs") IJex_Title2::GetCharacterwithShadowQuad;
%feature("compactdefaultargs") IJex_Title2::AddBatchStringKeyframes;
%feature("compactdefaultargs") IJex_Title2::OffsetSerialStringKeyframes;
%feature("compactdefaultargs") IJex_Title2::AddBatchStringKeyframesEx;
%feature("compactdefaultargs") IJex_Title2::SetEaseType;
%feature("compactdefaultargs") IJex_Title2::ApplyEaseToStringKeyframes;

/* delete_IJex_Title2 frees an engine only when the script object owns it,
 * and then only its storage (the interface has no destructor). No function
 * hands out an owned engine: the engines scripts hold belong to their
 * template, title text or interpolator objects, and deleting one of those
 * script objects leaves the engine as it is. */
%{
template <class T>
struct VxTitleDeleteRules : std::integral_constant<int, 0> {};
template <>
struct VxTitleDeleteRules<IJex_Title2> : std::integral_constant<int, VxSelfUnownedKept> {};
#undef VX_SELF_DELETE
#define VX_SELF_DELETE VxTitleDeleteRules
%}

%typemap(check, noblock=1) LPWSTR textNotWritten { $1 = nullptr; }

class IJex_Title2 {
 public:
  INT AddNewString(float scale = 1.0);
  HRESULT DeleteString(INT nString);
  HRESULT DeleteAllString();
  INT InsertText(INT nString, INT nPosition, LPWSTR text);
  INT DeleteText(INT nString, INT nStart, INT nCount);
  HRESULT SetUIFontStyle(PFontStyle pStyle);
  HRESULT SetUIFaceAttr(PFaceAttr pAttr);
  HRESULT SetUIBorderAttr(PBorderAttr pAttr);
  HRESULT SetUIShadowAttr(PShadowAttr pAttr);
  HRESULT SetUICharAttr(PCharAttr pAttr);
  HRESULT SetUIParagraphAttr(PParagraphAttr pAttr);
  HRESULT SetUIStringAttr(PStringAttr pAttr);
  HRESULT SetUITitleAttr(PTitleAttr pAttr);
  HRESULT ChangeToUIFontAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIFaceAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIBorderAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIShadowAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUICharAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIParagraphAttr(INT nString, INT nFirst, INT nCount);
  HRESULT ChangeToUIStringAttr(INT nString);
  HRESULT ChangeToUITitleAttr();
  HRESULT GetCurrentFontStyle(INT nString, INT nIndex, PFontStyle pStyle);
  HRESULT GetCurrentFaceAttr(INT nString, INT nIndex, PFaceAttr pAttr);
  HRESULT GetCurrentBorderAttr(INT nString, INT nIndex, PBorderAttr pAttr);
  HRESULT GetCurrentShadowAttr(INT nString, INT nIndex, PShadowAttr pAttr);
  HRESULT GetCurrentCharAttr(INT nString, INT nIndex, PCharAttr pAttr);
  HRESULT GetCurrentParagraphAttr(INT nString, INT nIndex, PParagraphAttr pAttr);
  HRESULT GetCurrentStringAttr(INT nString, PStringAttr pAttr);
  HRESULT GetCurrentTitleAttr(PTitleAttr pAttr);
  INT GetCharacterCount(INT nString);
  INT GetLineCount(INT nString);
  INT GetStringCount();
  INT GetParagraphCount(INT nString);
  HRESULT GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL bWithEffect = 0);
  HRESULT GetLineRect(INT nString, INT nLine, PFloatRect pRect);
  HRESULT GetParagraphRect(INT nString, INT nParagraph, PFloatRect pRect);
  HRESULT GetStringRect(INT nString, PFloatRect pRect);
  HRESULT GetCharacterQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect = 0);
  HRESULT GetLineQuad(INT nString, INT nLine, PFloatQuad pQuad);
  HRESULT GetParagraphQuad(INT nString, INT nParagraph, PFloatQuad pQuad);
  HRESULT GetStringQuad(INT nString, PFloatQuad pQuad);
  INT GetStringText(INT nString, LPWSTR textNotWritten);
  HRESULT LoadTitleFromBuffer(PBYTE pBuffer);
  HRESULT SaveTitleToBuffer(PBYTE pBuffer, PINT pSize);
  HRESULT LoadTitleFromFile(LPWSTR path);
  HRESULT SaveTitleToFile(LPWSTR path);
  HRESULT DrawTitleEffect(PDWORD pPixels, FLOAT progress);
  HRESULT DumpStringDebugMsg(INT nString);
  HRESULT AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr);
  HRESULT DeletePathKeyframe(INT nString, FLOAT keyTime);
  HRESULT ClearAllPathKeyframe(INT nString);
  INT GetPathKeyframeCount(INT nString);
  HRESULT GetFirstKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr);
  HRESULT GetNextKeyframe(INT nString, PFLOAT pKeyTime, PPathAttr pAttr);
  HRESULT GetInterpolatedKeyframe(INT nString, FLOAT keyTime);
  HRESULT LoadLanguageFile(LPWSTR path);
  HRESULT EnumeratePathA(EnumPathProcA proc);
  HRESULT EnumeratePathW(EnumPathProcW proc);
  LPCSTR GetPathNameA(PCHAR pathID);
  LPCWSTR GetPathNameW(PCHAR pathID);
  LPCSTR GetPathDescA(PCHAR pathID);
  LPCWSTR GetPathDescW(PCHAR pathID);
  HRESULT GetUpdateRect(LPRECT pRect);
  HRESULT ReleaseResource();
  HRESULT ResetAllAttributes();
  INT GetCharPositionCount(FLOAT progress, INT nString);
  HRESULT GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT nInstance, TitleObject object, INT& x, INT& y,
                        INT& width, INT& height, INT& alpha, PVOID pBuffer);
  HRESULT PreDrawTitleEffect();
  HRESULT SetViewerDisType(S3DViewerDisType type);
  HRESULT GetS3DAttr(PTitleS3DAttr pAttr);
  HRESULT SetUIReflectionAttr(PReflectionAttr pAttr);
  HRESULT ChangeToUIReflectioAttr(INT nString);
  HRESULT GetCurrentReflectionAttr(INT nString, PReflectionAttr pAttr);
  HRESULT SetUIMotionBlurAttr(PTitleMotionBlurAttr pAttr);
  HRESULT ChangeToUIMotionBlurAttr(INT nString);
  HRESULT GetCurrentMotionBlurAttr(INT nString, PTitleMotionBlurAttr pAttr);
  HRESULT AddStringKeyframe(UINT nString, FLOAT keyTime, PStringAttr pAttr, TitleKeyframeOption option,
                            TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, PTitleEase pEase = NULL);
  HRESULT GetStringKeyframe(UINT nString, UINT nIndex, PFLOAT pKeyTime, PStringAttr pAttr,
                            TitleInterpolationMethod& method, TitleKeyframeOption option, PTitleEase pEase = NULL);
  INT GetTitleKeyframeCount(UINT nString, TitleKeyframeOption option);
  HRESULT DeleteTitleKeyframe(UINT nString, FLOAT keyTime, TitleKeyframeOption option);
  HRESULT ClearTitleKeyframes(UINT nString, TitleKeyframeOption option);
  HRESULT ClearAllTitleKeyframes(UINT nString);
  HRESULT GetInterpolatedStringKeyframe(UINT nString, FLOAT keyTime, PStringAttr pAttr, TitleKeyframeOption option);
  HRESULT AddCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PFontStyle pStyle, TitleKeyframeOption option,
                          TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, DOUBLE a = 0.0,
                          DOUBLE b = 0.0, DOUBLE c = 0.0, DOUBLE d = 0.0);
  HRESULT GetCharKeyframe(UINT nString, UINT nChar, UINT nIndex, PFLOAT pKeyTime, PFontStyle pStyle,
                          TitleInterpolationMethod& method, TitleKeyframeOption option, DOUBLE* pA = NULL,
                          DOUBLE* pB = NULL, DOUBLE* pC = NULL, DOUBLE* pD = NULL);
  HRESULT GetInterpolatedCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PFontStyle pStyle,
                                      TitleKeyframeOption option);
  HRESULT AddCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PCharAttr pAttr, TitleKeyframeOption option,
                          TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, DOUBLE a = 0.0,
                          DOUBLE b = 0.0, DOUBLE c = 0.0, DOUBLE d = 0.0);
  HRESULT GetCharKeyframe(UINT nString, UINT nChar, UINT nIndex, PFLOAT pKeyTime, PCharAttr pAttr,
                          TitleInterpolationMethod& method, TitleKeyframeOption option, DOUBLE* pA = NULL,
                          DOUBLE* pB = NULL, DOUBLE* pC = NULL, DOUBLE* pD = NULL);
  HRESULT GetInterpolatedCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PCharAttr pAttr,
                                      TitleKeyframeOption option);
  HRESULT AddCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PParagraphAttr pAttr, TitleKeyframeOption option,
                          TitleInterpolationMethod method = TITLE_INTERPOLATION_LINEAR, DOUBLE a = 0.0,
                          DOUBLE b = 0.0, DOUBLE c = 0.0, DOUBLE d = 0.0);
  HRESULT GetCharKeyframe(UINT nString, UINT nChar, UINT nIndex, PFLOAT pKeyTime, PParagraphAttr pAttr,
                          TitleInterpolationMethod& method, TitleKeyframeOption option, DOUBLE* pA = NULL,
                          DOUBLE* pB = NULL, DOUBLE* pC = NULL, DOUBLE* pD = NULL);
  HRESULT GetInterpolatedCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, PParagraphAttr pAttr,
                                      TitleKeyframeOption option);
  HRESULT GetCharKeyframeCount(UINT nString, UINT nChar, TitleKeyframeOption option);
  HRESULT DeleteCharKeyframe(UINT nString, UINT nChar, FLOAT keyTime, TitleKeyframeOption option);
  HRESULT ClearCharKeyframes(UINT nString, UINT nChar, TitleKeyframeOption option);
  HRESULT ClearAllCharKeyframes(UINT nString, UINT nChar);
  HRESULT UpdateInterpolatedKeyframe(UINT nString, FLOAT keyTime, TitleKeyframeOption option = TITLE_ALL_KEYFRAME,
                                     BOOL bFlag = 0);
  INT SetVersionNumber(FLOAT version);
  FLOAT GetVersionNumber();
  void GetPixelScale(FLOAT& scaleX, FLOAT& scaleY);
  HRESULT GetCharacterwithShadowQuad(INT nString, INT nIndex, PFloatQuad pQuad, BOOL bWithEffect = 0);
  HRESULT GetStringwithShadowQuad(INT nString, PFloatQuad pQuad);
  HRESULT AddBatchStringKeyframes(UINT nString, TitleKeyframeOption option, UINT nCount, PFLOAT pKeyTimes, PVOID p1,
                                  PVOID p2 = NULL, PVOID p3 = NULL, PVOID p4 = NULL, PVOID p5 = NULL,
                                  PVOID p6 = NULL, TitleInterpolationMethod* pMethods = NULL);
  HRESULT OffsetSerialStringKeyframes(UINT nString, TitleKeyframeOption option, FLOAT from, FLOAT by, PVOID p1,
                                      PVOID p2 = NULL, PVOID p3 = NULL, PVOID p4 = NULL, PVOID p5 = NULL,
                                      PVOID p6 = NULL);
  HRESULT DeleteSerialStringKeyframes(UINT nString, TitleKeyframeOption option, FLOAT from, FLOAT to);
  HRESULT EnumeratePathExtA(EnumPathProcExtA proc);
  HRESULT EnumeratePathExtW(EnumPathProcExtW proc);
  HRESULT AddBatchStringKeyframesEx(UINT nString, TitleKeyframeOption option, UINT nCount, PFLOAT pKeyTimes,
                                    PVOID p1, PVOID p2 = NULL, PVOID p3 = NULL, PVOID p4 = NULL, PVOID p5 = NULL,
                                    PVOID p6 = NULL, TitleInterpolationMethod* pMethods = NULL,
                                    TitleProgressInterpolationMethod* pProgress = NULL, DOUBLE* pStrengths = NULL,
                                    PBezierCtrlV pCurves = NULL);
  HRESULT SetEaseType(UINT nString, FLOAT keyTime, TitleKeyframeOption option,
                      TitleProgressInterpolationMethod method, PVOID pData = NULL);
  HRESULT ResetEaseInfo(UINT nString, TitleKeyframeOption option);
  HRESULT ApplyEaseToStringKeyframes(UINT nString, TitleKeyframeOption option, UINT nFirst, UINT nCount,
                                     TitleProgressInterpolationMethod method, PBezierCtrlV pIn = NULL,
                                     PBezierCtrlV pOut = NULL);
  %extend {
    ~IJex_Title2() { ::operator delete(static_cast<void*>($self)); }
  }
};

/* The character keyframe functions take one of three record kinds at the
 * same place. The count gives the order in which the kinds are tried (the
 * record converts, None included); when neither of the first two takes it,
 * the third is used and its conversion names the refusal. The chosen form's
 * wrapper then converts everything in argument order. */
%{
namespace {
typedef PyObject* (*VxTitleForm)(PyObject*, Py_ssize_t, PyObject**);
struct VxTitleKinds {
  int nFirst, nSecond, nThird;  // 0 font style, 1 character, 2 paragraph
};
bool VxTitleIsKind(PyObject* pObject, int nKind) {
  swig_type_info* const kinds[] = {SWIGTYPE_p_tagFontStyle, SWIGTYPE_p_tagCharAttr, SWIGTYPE_p_tagParagraphAttr};
  void* p = nullptr;
  return SWIG_IsOK(SWIG_ConvertPtr(pObject, &p, kinds[nKind], 0));
}
/* forms[kind] is the wrapper of that kind; kinds[count - nLeast] the order
 * of trial. */
PyObject* VxTitleChooseKind(PyObject* args, int nLeast, int nMost, int nRecord, const VxTitleKinds* kinds,
                            const VxTitleForm* forms) {
  const Py_ssize_t nArgs = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : -1;
  if (nArgs < nLeast || nArgs > nMost) {  // the overload rows refuse these counts first
    PyErr_SetString(PyExc_TypeError, "wrong number of arguments");
    return nullptr;
  }
  PyObject* objs[12] = {};
  for (Py_ssize_t i = 0; i < nArgs; ++i) objs[i] = PyTuple_GET_ITEM(args, i);
  const VxTitleKinds& order = kinds[nArgs - nLeast];
  int nKind = order.nThird;
  if (VxTitleIsKind(objs[nRecord], order.nFirst)) {
    nKind = order.nFirst;
  } else if (VxTitleIsKind(objs[nRecord], order.nSecond)) {
    nKind = order.nSecond;
  }
  return forms[nKind](nullptr, nArgs, objs);
}
}  // namespace
%}
%wrapper %{
static PyObject* VxTitleAddCharKeyframe(PyObject*, PyObject* args) {
  static const VxTitleKinds kinds[] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
  static const VxTitleForm forms[] = {_wrap_IJex_Title2_AddCharKeyframe__SWIG_0, _wrap_IJex_Title2_AddCharKeyframe__SWIG_1,
                                      _wrap_IJex_Title2_AddCharKeyframe__SWIG_2};
  return VxTitleChooseKind(args, 6, 11, 4, kinds, forms);
}
static PyObject* VxTitleGetCharKeyframe(PyObject*, PyObject* args) {
  static const VxTitleKinds kinds[] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};
  static const VxTitleForm forms[] = {_wrap_IJex_Title2_GetCharKeyframe__SWIG_0, _wrap_IJex_Title2_GetCharKeyframe__SWIG_1,
                                      _wrap_IJex_Title2_GetCharKeyframe__SWIG_2};
  return VxTitleChooseKind(args, 8, 12, 5, kinds, forms);
}
static PyObject* VxTitleGetInterpolatedCharKeyframe(PyObject*, PyObject* args) {
  static const VxTitleKinds kinds[] = {{0, 1, 2}};
  static const VxTitleForm forms[] = {_wrap_IJex_Title2_GetInterpolatedCharKeyframe__SWIG_0,
                                      _wrap_IJex_Title2_GetInterpolatedCharKeyframe__SWIG_1,
                                      _wrap_IJex_Title2_GetInterpolatedCharKeyframe__SWIG_2};
  return VxTitleChooseKind(args, 6, 6, 4, kinds, forms);
}
%}
/* The choosers take the generated dispatchers' places, before the overload
 * rows put their gates in front. */
%init %{
  {
    static PyMethodDef s_choosers[] = {
        {"IJex_Title2_AddCharKeyframe", VxTitleAddCharKeyframe, METH_VARARGS, nullptr},
        {"IJex_Title2_GetCharKeyframe", VxTitleGetCharKeyframe, METH_VARARGS, nullptr},
        {"IJex_Title2_GetInterpolatedCharKeyframe", VxTitleGetInterpolatedCharKeyframe, METH_VARARGS, nullptr},
    };
    PyObject* pModuleName = PyModule_GetNameObject(m);
    if (!pModuleName) return NULL;
    for (PyMethodDef& def : s_choosers) {
      // A chooser shows the generated dispatcher's docstring: the forms and
      // their parameters.
      PyObject* pDispatcher = PyDict_GetItemString(d, def.ml_name);
      if (pDispatcher && PyCFunction_Check(pDispatcher))
        def.ml_doc = reinterpret_cast<PyCFunctionObject*>(pDispatcher)->m_ml->ml_doc;
      PyObject* pFunction = PyCFunction_NewEx(&def, nullptr, pModuleName);
      if (!pFunction || PyDict_SetItemString(d, def.ml_name, pFunction) < 0) {
        Py_XDECREF(pFunction);
        Py_DECREF(pModuleName);
        return NULL;
      }
      Py_DECREF(pFunction);
    }
    Py_DECREF(pModuleName);
  }
%}
