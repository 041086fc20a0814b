/* The record classes both title modules register, in the method table's
 * order; StringAttr2 follows the engine interface (TitleStringAttr2.i).
 * These are the native declarations (titles/TitleRecords.h) as scripts see
 * them: the compiler checks every access against the header. A record made
 * by a script constructor is zero-filled. */
%{
#include "titles/TitleRecords.h"
%}

/* A record-valued field is set by copying the given record, so None (no
 * record) is refused. */
%typemap(check, noblock=1) SWIGTYPE* easeBezierCV, SWIGTYPE* metaStrAttr, SWIGTYPE* planeView {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}
/* Reading one gives a view into the record, cleared once the record is
 * destroyed. */
%vx_handed_out(SWIGTYPE* easeBezierCV, SWIGTYPE* metaStrAttr, SWIGTYPE* planeView)

%nodefaultctor tagBezierCtrlV;
typedef struct tagBezierCtrlV {
  DOUBLE dV1x;
  DOUBLE dV1y;
  DOUBLE dV2x;
  DOUBLE dV2y;
} BezierCtrlV, *PBezierCtrlV;

/* The ordering raises its conversion errors (a failed conversion is not
 * "not implemented" here). */
%feature("python:maybecall", "0") __lt__;
%nodefaultctor tagTitleEase;
typedef struct tagTitleEase {
  FLOAT fProgress;
  TitleProgressInterpolationMethod interpProgress;
  DOUBLE dInterpProgress;
  FLOAT fEaseStartT;
  FLOAT fEaseEndT;
  BezierCtrlV easeBezierCV;
  DOUBLE dEaseInStrength;
  DOUBLE dEaseOutStrength;
  %extend {
    INT __lt__(tagTitleEase& other) { return *$self < other ? 1 : 0; }
  }
} TitleEase, *PTitleEase;

typedef struct tagFloatRect {
  FLOAT x;
  FLOAT y;
  FLOAT w;
  FLOAT h;
} FloatRect, *PFloatRect;

typedef struct tagFloatQuad {
  FLOAT x1;
  FLOAT y1;
  FLOAT x2;
  FLOAT y2;
  FLOAT x3;
  FLOAT y3;
  FLOAT x4;
  FLOAT y4;
} FloatQuad, *PFloatQuad;

typedef struct tagFontStyle {
  wchar_t faceName[LF_FACESIZE];
  BYTE charSet;
  FLOAT height;
  BOOL bold;
  BOOL italic;
  BOOL underline;
  BOOL strikeOut;
  LONG maxInternalLeading;
  INT maxCharH;
} FontStyle, *PFontStyle;

typedef struct tagFaceAttr {
  BOOL enable;
  COLORREF color1;
  COLORREF color2;
  COLORREF color3;
  COLORREF color4;
  GradDir gradType;
  BYTE alpha;
  INT blurRadius;
  float angleColor;
  GradColorNum colorNum;
} FaceAttr, *PFaceAttr;

typedef struct tagBorderAttr {
  BOOL enable;
  INT size;
  COLORREF color1;
  COLORREF color2;
  COLORREF color3;
  COLORREF color4;
  GradDir gradType;
  BYTE alpha;
  INT blurRadius;
  float angleColor;
  GradColorNum colorNum;
} BorderAttr, *PBorderAttr;

typedef struct tagShadowAttr {
  BOOL enableFace;
  BOOL enableBorder;
  COLORREF color1;
  COLORREF color2;
  GradDir gradType;
  BYTE alpha;
  INT blurRadius;
  FLOAT offsetX;
  FLOAT offsetY;
  FLOAT offsetRadius;
  FLOAT offsetAngle;
  BOOL height;
} ShadowAttr, *PShadowAttr;

/* Its form is chosen by the count of arguments alone; a refused value names
 * its argument. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT) FLOAT yawForm, FLOAT pitchForm "$1 = 1;";
class CTitle360PlaneView {
 public:
  FLOAT fViewYaw;
  FLOAT fViewPitch;
  CTitle360PlaneView(FLOAT yawForm, FLOAT pitchForm);
  CTitle360PlaneView(FLOAT yawForm);
  CTitle360PlaneView();
};

%nodefaultctor tagPathAttr;
typedef struct tagPathAttr {
  char pathID[_MAX_PATH];
  FLOAT pathPercent;
} PathAttr, *PPathAttr;

%nodefaultctor tagCharAttr;
typedef struct tagCharAttr {
  FLOAT charWidthScale;
  FLOAT charSpacing;
  BOOL isKerning;
} CharAttr, *PCharAttr;

%nodefaultctor tagParagraphAttr;
typedef struct tagParagraphAttr {
  UINT alignment;
  FLOAT lineSpacing;
  FLOAT beforeSpacing;
  FLOAT afterSpacing;
  FLOAT leftIndentation;
  FLOAT rightIndentation;
} ParagraphAttr, *PParagraphAttr;

typedef struct tagStringAttr {
  FLOAT startX;
  FLOAT startY;
  FLOAT fTangentVectorX1;
  FLOAT fTangentVectorY1;
  FLOAT fTangentVectorX2;
  FLOAT fTangentVectorY2;
  FLOAT anchorX;
  FLOAT anchorY;
  FLOAT widthLimit;
  FLOAT rotateDegree;
  BOOL vertical;
  char pathID[MAX_PATH];
  FLOAT pathPercent;
  char maskFile[MAX_PATH];
  BOOL bEnableDepth;
  FLOAT fdepth;
  BYTE opacity;
  FLOAT scaleW;
  FLOAT scaleH;
} StringAttr, *PStringAttr;

/* RECT, S3DViewerDisType and PVOID are opaque here: their fields read as
 * new holders with a copy and are set from such a holder. */
%nodefaultctor tagTitleAttr;
typedef struct tagTitleAttr {
  FLOAT progress;
  TitleQuality quality;
  TitleColorSpace colorSpace;
  BOOL outputField;
  BOOL outputSource;
  INT aspectRatioX;
  INT aspectRatioY;
  INT canvasWidth;
  INT canvasHeight;
  INT stride;
  FLOAT widthRatio;
  FLOAT heightRatio;
  RECT displayMask;
  BOOL useCharBuffer;
  INT threadCount;
  TitleOutputBufferMode titleOutputBufMode;
  INT nDiagonal;
  INT nAspectRatioX_screen;
  INT nAspectRatioY_screen;
  INT totalDuration;
  FLOAT fFrameRate;
  INT iMBSampleNum;
  INT iAdaptiveSample;
  RECT ViewBufferRect;
} TitleAttr, *PTitleAttr;

%nodefaultctor tagTitleS3DAttr;
typedef struct tagTitleS3DAttr {
  S3DViewerDisType disType;
  FLOAT lBound_depth;
  FLOAT uBound_depth;
} TitleS3DAttr, *PTitleS3DAttr;

%nodefaultctor tagReflectionAttr;
typedef struct tagReflectionAttr {
  BOOL enable;
  FLOAT fOffset;
  FLOAT fBottomAlpha;
} ReflectionAttr, *PReflectionAttr;

%nodefaultctor tagTitleMotionBlurAttr;
typedef struct tagTitleMotionBlurAttr {
  BOOL enable;
  FLOAT fStrength;
  INT nFrameSamples;
  INT nSampleLimit;
} TitleMotionBlurAttr, *PTitleMotionBlurAttr;

%nodefaultctor tagTitlePanoramaPlaneInfo;
typedef struct tagTitlePanoramaPlaneInfo {
  BOOL bEnable;
  FLOAT fWidth;
  FLOAT fHeight;
  FLOAT fRotate;
  FLOAT fViewYaw;
  FLOAT fViewPitch;
} TitlePanoramaPlaneInfo, *PTitlePanoramaPlaneInfo;

%nodefaultctor tagTitlePanoramaViewerInfo;
typedef struct tagTitlePanoramaViewerInfo {
  INT nWidth;
  INT nHeight;
  FLOAT fViewYaw;
  FLOAT fViewPitch;
  FLOAT fRoll;
} TitlePanoramaViewerInfo, *PTitlePanoramaViewerInfo;

/* Declared here so that both modules' tables hold it from the start. */
typedef struct tagStringAttr2 StringAttr2, *PStringAttr2;
%types(tagStringAttr2*);
