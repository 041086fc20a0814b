/* The pointer types and constants both title modules declare, in the
 * module dictionary's order: the floats, then the interfaces' enumerations
 * (with MATH_PI between the last two). Each module adds its own types and
 * constants after including this file; the records are TitleRecords.i. */

/* Image buffers are the shared buffer type of every module: a buffer made
 * by the codec or buffer modules is accepted and returned as it is. */
class CQELImageBuffer;
class CTitle360PlaneView;
class IJex_Title2;
class IJex_Title3;
namespace Jex_ImageUtility {
struct FPoint;
}

/* The path lists' callbacks: the binding passes only None for them. */
typedef long (*EnumPathProcA)(PCHAR, LPCSTR, LPCSTR, PCHAR);
typedef long (*EnumPathProcW)(PCHAR, LPCWSTR, LPCWSTR, PCHAR);
typedef long (*EnumPathProcExtA)(PCHAR, LPCSTR, LPCSTR, PCHAR, enum _TitleEffectSuitableType);
typedef long (*EnumPathProcExtW)(PCHAR, LPCWSTR, LPCWSTR, PCHAR, enum _TitleEffectSuitableType);

%constant double PI = 3.1415926;
%constant double HALF_PI = 1.5707963;
%constant double BEZIER_DEFAULT_CV1 = -0.3;
%constant double BEZIER_DEFAULT_CV2 = 0.3;
%constant double EASE_DEFAULT_STRENGTH = 0.4;
%constant double TITLE_360_PLANEINFO_SIZE = double(0.85f);
%include "titles/TitleEnums.h"

%types(CQELImageBuffer*, CTitle360PlaneView*, IJex_Title2*, IJex_Title3*);
%types(LPCSTR*, LPCWSTR*, LPRECT*, PBYTE*, PCHAR*, PDWORD*, PFLOAT*, PINT*, PVOID*, RECT*, S3DViewerDisType*);
%types(enum _GradColorNum*, GradColorNum*, enum _GradDir*, GradDir*, enum _TitleColorSpace*, TitleColorSpace*,
       enum _TitleEffectSuitableType*, TitleEffectSuitableType*, enum _TitleFPointType*, TitleFPointType*,
       enum _TitleInterpolationMethod*, TitleInterpolationMethod*, enum _TitleKeyframeOption*,
       TitleKeyframeOption*, enum _TitleMemoryUsageMode*, TitleMemoryUsageMode*, enum _TitleObject*,
       TitleObject*, enum _TitleOutputBufferMode*, TitleOutputBufferMode*, enum _TitlePathType*, TitlePathType*,
       enum _TitleProgressInterpolationMethod*, TitleProgressInterpolationMethod*, enum _TitleQuality*,
       TitleQuality*);
%types(char*, TCHAR*, double*, DOUBLE*, float*, FLOAT*, int*, INT*, long*, long long*, int**, BOOL**,
       unsigned char*, BYTE*, unsigned int*, UINT*, unsigned long*, COLORREF*, unsigned long long*,
       unsigned short*);
%types(EnumPathProcA, EnumPathProcW, EnumPathProcExtA, EnumPathProcExtW);
%types(Jex_ImageUtility::FPoint**);

/* The spellings the registry shows, the declared type first (the generator
 * lists every typedef of a type, in byte order). A type another module put
 * in the registry first keeps that module's spellings. */
%fragment("vx_title_spellings", "init") {
  {
    static const struct {
      swig_type_info* pOwn;
      const char* szText;
    } s_spellings[] = {
    {&_swigt__p__GradColorNum, "enum _GradColorNum *|GradColorNum *"},
    {&_swigt__p__GradDir, "enum _GradDir *|GradDir *"},
    {&_swigt__p__TitleColorSpace, "enum _TitleColorSpace *|TitleColorSpace *"},
    {&_swigt__p__TitleEffectSuitableType, "enum _TitleEffectSuitableType *|TitleEffectSuitableType *"},
    {&_swigt__p__TitleFPointType, "enum _TitleFPointType *|TitleFPointType *"},
    {&_swigt__p__TitleInterpolationMethod, "enum _TitleInterpolationMethod *|TitleInterpolationMethod *"},
    {&_swigt__p__TitleKeyframeOption, "enum _TitleKeyframeOption *|TitleKeyframeOption *"},
    {&_swigt__p__TitleMemoryUsageMode, "enum _TitleMemoryUsageMode *|TitleMemoryUsageMode *"},
    {&_swigt__p__TitleObject, "enum _TitleObject *|TitleObject *"},
    {&_swigt__p__TitleOutputBufferMode, "enum _TitleOutputBufferMode *|TitleOutputBufferMode *"},
    {&_swigt__p__TitlePathType, "enum _TitlePathType *|TitlePathType *"},
    {&_swigt__p__TitleProgressInterpolationMethod, "enum _TitleProgressInterpolationMethod *|TitleProgressInterpolationMethod *"},
    {&_swigt__p__TitleQuality, "enum _TitleQuality *|TitleQuality *"},
    {&_swigt__p_tagCharAttr, "tagCharAttr *|PCharAttr"},
    {&_swigt__p_tagBezierCtrlV, "tagBezierCtrlV *|BezierCtrlV *"},
    {&_swigt__p_tagTitleEase, "tagTitleEase *|TitleEase *"},
    {&_swigt__p_tagFloatRect, "tagFloatRect *|FloatRect *"},
    {&_swigt__p_tagFloatQuad, "tagFloatQuad *|FloatQuad *"},
    {&_swigt__p_tagFontStyle, "tagFontStyle *|FontStyle *"},
    {&_swigt__p_tagFaceAttr, "tagFaceAttr *|FaceAttr *"},
    {&_swigt__p_tagBorderAttr, "tagBorderAttr *|BorderAttr *"},
    {&_swigt__p_tagShadowAttr, "tagShadowAttr *|ShadowAttr *"},
    {&_swigt__p_tagPathAttr, "tagPathAttr *|PathAttr *"},
    {&_swigt__p_tagParagraphAttr, "tagParagraphAttr *|ParagraphAttr *"},
    {&_swigt__p_tagStringAttr, "tagStringAttr *|StringAttr *"},
    {&_swigt__p_tagStringAttr2, "tagStringAttr2 *|StringAttr2 *"},
    {&_swigt__p_tagTitleAttr, "tagTitleAttr *|TitleAttr *"},
    {&_swigt__p_tagTitleS3DAttr, "tagTitleS3DAttr *|TitleS3DAttr *"},
    {&_swigt__p_tagReflectionAttr, "tagReflectionAttr *|ReflectionAttr *"},
    {&_swigt__p_tagTitleMotionBlurAttr, "tagTitleMotionBlurAttr *|TitleMotionBlurAttr *"},
    {&_swigt__p_tagTitlePanoramaPlaneInfo, "tagTitlePanoramaPlaneInfo *|TitlePanoramaPlaneInfo *"},
    {&_swigt__p_tagTitlePanoramaViewerInfo, "tagTitlePanoramaViewerInfo *|TitlePanoramaViewerInfo *"},
    {&_swigt__p_char, "char *|TCHAR *"},
    {&_swigt__p_double, "double *|DOUBLE *"},
    {&_swigt__p_float, "float *|FLOAT *"},
    {&_swigt__p_int, "int *|INT *"},
    {&_swigt__p_long, "long *|LONG *"},
    {&_swigt__p_p_int, "int **|BOOL **"},
    {&_swigt__p_unsigned_char, "unsigned char *|BYTE *"},
    {&_swigt__p_unsigned_int, "unsigned int *|UINT *"},
    {&_swigt__p_unsigned_long, "unsigned long *|COLORREF *"},
    {&_swigt__p_wchar_t, "wchar_t *|WCHAR *"},
    {&_swigt__p_f_PCHAR_LPCSTR_LPCSTR_PCHAR__long, "long (*)(PCHAR,LPCSTR,LPCSTR,PCHAR)|EnumPathProcA"},
    {&_swigt__p_f_PCHAR_LPCSTR_LPCSTR_PCHAR_enum__TitleEffectSuitableType__long, "long (*)(PCHAR,LPCSTR,LPCSTR,PCHAR,enum _TitleEffectSuitableType)|EnumPathProcExtA"},
    {&_swigt__p_f_PCHAR_LPCWSTR_LPCWSTR_PCHAR__long, "long (*)(PCHAR,LPCWSTR,LPCWSTR,PCHAR)|EnumPathProcW"},
    {&_swigt__p_f_PCHAR_LPCWSTR_LPCWSTR_PCHAR_enum__TitleEffectSuitableType__long, "long (*)(PCHAR,LPCWSTR,LPCWSTR,PCHAR,enum _TitleEffectSuitableType)|EnumPathProcExtW"},
    };
    for (const auto& spelling : s_spellings) spelling.pOwn->str = spelling.szText;
  }
}
%fragment("vx_title_spellings");
