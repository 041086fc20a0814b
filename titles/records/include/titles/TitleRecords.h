// The title records: plain fixed-layout values copied whole between the
// engine, its text storage, saved titles, the title objects and scripts.
// Natural alignment gives the stored layouts; every size and offset is
// checked below. A record starts all zero (padding included) unless its
// declaration says otherwise.
#pragma once

#include <cstddef>

#include "titles/TitleTypes.h"

/* Style records. */
typedef struct tagFontStyle {
  // 64 units of a 4-byte wchar_t make 256 bytes, which puts charSet at 256. A name of 64
  // characters leaves no room for a terminator, so a reader has to stop at LF_FACESIZE.
  wchar_t faceName[LF_FACESIZE];
  BYTE charSet;
  FLOAT height;
  BOOL bold;
  BOOL italic;
  BOOL underline;
  BOOL strikeOut;
  // LONG is 8 bytes wide here: the four one-byte flags end at 268, and four bytes of padding bring
  // this field to 272.
  LONG maxInternalLeading;
  // Ends at 284; the record's 8-byte alignment rounds the size up to 288.
  INT maxCharH;
} FontStyle, *PFontStyle;

typedef struct tagFaceAttr {
  // BOOL is a single byte, and COLORREF is 8 bytes wide, so seven bytes of padding follow before
  // color1 at offset 8.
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
  // Takes four of the bytes that are padding in tagFaceAttr, so the colours and everything after
  // them keep the same offsets in both records.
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
  // The two flags share the first eight bytes, at offsets 0 and 1. Unlike the face and border
  // records, this one has two colours rather than four.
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
  // A one-byte flag despite its name, not a measure; it sits at 52 and three bytes of tail padding
  // bring the record to 56.
  BOOL height;
} ShadowAttr, *PShadowAttr;

typedef struct tagCharAttr {
  FLOAT charWidthScale;
  FLOAT charSpacing;
  // One byte at offset 8; tail padding rounds the record from 9 bytes to 12.
  BOOL isKerning;
} CharAttr, *PCharAttr;

typedef struct tagParagraphAttr {
  UINT alignment;
  FLOAT lineSpacing;
  FLOAT beforeSpacing;
  FLOAT afterSpacing;
  FLOAT leftIndentation;
  FLOAT rightIndentation;
} ParagraphAttr, *PParagraphAttr;

typedef struct tagReflectionAttr {
  BOOL enable;
  FLOAT fOffset;
  FLOAT fBottomAlpha;
} ReflectionAttr, *PReflectionAttr;

typedef struct tagTitleMotionBlurAttr {
  BOOL enable;
  FLOAT fStrength;
  INT nFrameSamples;
  INT nSampleLimit;
} TitleMotionBlurAttr, *PTitleMotionBlurAttr;

/* Layout, animation and view records. */
typedef struct tagStringAttr {
  // Ten floats in a row, from here to rotateDegree, fill the first 40 bytes.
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
  // Starts at the odd offset 41, straight after the one-byte flag, since a char array needs no
  // alignment. It ends at 1065, and three bytes of padding put pathPercent at 1068.
  char pathID[MAX_PATH];
  FLOAT pathPercent;
  char maskFile[MAX_PATH];
  BOOL bEnableDepth;
  FLOAT fdepth;
  // One byte at 2104, followed by three of padding before scaleW at 2108.
  BYTE opacity;
  FLOAT scaleW;
  FLOAT scaleH;
} StringAttr, *PStringAttr;

typedef struct tagPathAttr {
  // _MAX_PATH has the same value as MAX_PATH, 1024, so the float behind it needs no padding and
  // the record is 1028 bytes.
  char pathID[_MAX_PATH];
  FLOAT pathPercent;
} PathAttr, *PPathAttr;

/* A natively made title description starts with the reference canvas. */
typedef struct tagTitleAttr {
  // These initialisers run when a record is declared without a value. Clearing the record with
  // memset afterwards wipes them too, so code that does so must set again the values it needs.
  FLOAT progress = 1.0f;
  TitleQuality quality = TITLE_MEDIUM_QUALITY;
  TitleColorSpace colorSpace = TITLE_ARGB_COLOR;
  BOOL outputField = 0;
  BOOL outputSource = 0;
  // The two flags before it end at 14, so two bytes of padding put this field at 16.
  INT aspectRatioX = 4;
  INT aspectRatioY = 3;
  INT canvasWidth = 320;
  INT canvasHeight = 240;
  // Four bytes for each of the 320 canvas columns: 320 x 4 = 1280. Nothing here recomputes it, so
  // a caller that changes canvasWidth sets this and displayMask as well.
  INT stride = 1280;
  FLOAT widthRatio = 1.0f;
  FLOAT heightRatio = 1.0f;
  // RECT holds four 64-bit edges and needs 8-byte alignment: heightRatio ends at 44 and the mask
  // starts at 48. Its edges match the 320 by 240 canvas.
  RECT displayMask = {0, 0, 320, 240};
  BOOL useCharBuffer = 1;
  INT threadCount = 1;
  TitleOutputBufferMode titleOutputBufMode = TITLE_ONE_OUTPUT;
  INT nDiagonal = 20;
  INT nAspectRatioX_screen = 16;
  INT nAspectRatioY_screen = 9;
  INT totalDuration = 10000;
  FLOAT fFrameRate = 30.0f;
  INT iMBSampleNum = 2;
  INT iAdaptiveSample = 128;
  // The last 32 bytes, from 120 to 152; it starts empty, unlike displayMask.
  RECT ViewBufferRect = {0, 0, 0, 0};
} TitleAttr, *PTitleAttr;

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

typedef struct tagBezierCtrlV {
  DOUBLE dV1x;
  DOUBLE dV1y;
  DOUBLE dV2x;
  DOUBLE dV2y;
} BezierCtrlV, *PBezierCtrlV;

typedef struct tagTitleEase {
  FLOAT fProgress;
  TitleProgressInterpolationMethod interpProgress;
  DOUBLE dInterpProgress;
  FLOAT fEaseStartT;
  FLOAT fEaseEndT;
  // Four doubles from offset 24 to 56. The two 4-byte pairs before and after dInterpProgress keep
  // the doubles aligned without padding.
  tagBezierCtrlV easeBezierCV;
  DOUBLE dEaseInStrength;
  DOUBLE dEaseOutStrength;

  /* Ascending progress; a NaN on either side orders first. */
  bool operator<(const tagTitleEase& other) const { return !(fProgress >= other.fProgress); }
} TitleEase, *PTitleEase;

typedef struct tagTitleS3DAttr {
  S3DViewerDisType disType;
  FLOAT lBound_depth;
  FLOAT uBound_depth;
} TitleS3DAttr, *PTitleS3DAttr;

/* The view direction of a panorama title plane. */
class CTitle360PlaneView {
 public:
  CTitle360PlaneView() = default;
  // Explicit, so that a bare float is not silently taken for a view; the pitch stays 0.
  explicit CTitle360PlaneView(FLOAT yaw) : fViewYaw(yaw) {}
  CTitle360PlaneView(FLOAT yaw, FLOAT pitch) : fViewYaw(yaw), fViewPitch(pitch) {}

  // Zeroed even in a record declared without a value, which the plain float records in this header
  // are not.
  FLOAT fViewYaw = 0.0f;
  FLOAT fViewPitch = 0.0f;
};

typedef struct tagTitlePanoramaPlaneInfo {
  // One byte and three of padding, then five floats: 4 + 20 = 24 bytes.
  BOOL bEnable;
  FLOAT fWidth;
  FLOAT fHeight;
  FLOAT fRotate;
  FLOAT fViewYaw;
  FLOAT fViewPitch;
} TitlePanoramaPlaneInfo, *PTitlePanoramaPlaneInfo;

typedef struct tagTitlePanoramaViewerInfo {
  INT nWidth;
  INT nHeight;
  FLOAT fViewYaw;
  FLOAT fViewPitch;
  FLOAT fRoll;
} TitlePanoramaViewerInfo, *PTitlePanoramaViewerInfo;

typedef struct tagStringAttr2 {
  // Has to stay first: at offset 0, a pointer to this record also points to a valid tagStringAttr.
  tagStringAttr metaStrAttr;
  // Lands at 2116, right behind the 2116 bytes of metaStrAttr, and brings planeView to 2120 with
  // no padding.
  UINT uStructTotalSize;
  CTitle360PlaneView planeView;
  // Copying the record copies this address and not what it points to. The offset 2128 and the
  // total of 2136 hold for 8-byte pointers.
  PVOID pvData;
} StringAttr2, *PStringAttr2;

/* The default-filling operations: the named fields get their starting
 * values; padding is left as it is. */
void SetDefaultFontStyle(PFontStyle pStyle);
void SetDefaultFaceAttr(PFaceAttr pAttr);
void SetDefaultBorderAttr(PBorderAttr pAttr);
void SetDefaultShadowAttr(PShadowAttr pAttr);
void SetDefaultFloatRect(PFloatRect pRect);
void SetDefaultStringAttr(PStringAttr pAttr);

/* The colour components of a COLORREF: red in bits 0-7, green 8-15, blue
 * 16-23; the bits above are ignored. */
inline BYTE ColorRed(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
// For c = 0xFF8040 the red component is 0x40, the green 0x80 and the blue 0xFF.
inline BYTE ColorGreen(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline BYTE ColorBlue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Both checks run at compile time, so a field added, moved or widened stops the build instead of
// shifting stored data. The macros are undefined after the last check to keep them out of the
// including files.
#define VX_TITLE_LAYOUT(T, size) static_assert(sizeof(T) == (size), #T " size")
#define VX_TITLE_AT(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "::" #field)
// The 288 depends on a 4-byte wchar_t; with a 2-byte one the name would take 128 bytes and the
// build would stop here.
VX_TITLE_LAYOUT(tagFontStyle, 288);
VX_TITLE_AT(tagFontStyle, charSet, 256);
VX_TITLE_AT(tagFontStyle, height, 260);
VX_TITLE_AT(tagFontStyle, bold, 264);
VX_TITLE_AT(tagFontStyle, italic, 265);
VX_TITLE_AT(tagFontStyle, underline, 266);
VX_TITLE_AT(tagFontStyle, strikeOut, 267);
VX_TITLE_AT(tagFontStyle, maxInternalLeading, 272);
VX_TITLE_AT(tagFontStyle, maxCharH, 280);
VX_TITLE_LAYOUT(tagFaceAttr, 64);
VX_TITLE_AT(tagFaceAttr, color1, 8);
VX_TITLE_AT(tagFaceAttr, color2, 16);
VX_TITLE_AT(tagFaceAttr, color3, 24);
VX_TITLE_AT(tagFaceAttr, color4, 32);
VX_TITLE_AT(tagFaceAttr, gradType, 40);
VX_TITLE_AT(tagFaceAttr, alpha, 44);
VX_TITLE_AT(tagFaceAttr, blurRadius, 48);
VX_TITLE_AT(tagFaceAttr, angleColor, 52);
VX_TITLE_AT(tagFaceAttr, colorNum, 56);
VX_TITLE_LAYOUT(tagBorderAttr, 64);
VX_TITLE_AT(tagBorderAttr, size, 4);
VX_TITLE_AT(tagBorderAttr, color1, 8);
VX_TITLE_AT(tagBorderAttr, gradType, 40);
VX_TITLE_AT(tagBorderAttr, alpha, 44);
VX_TITLE_AT(tagBorderAttr, blurRadius, 48);
VX_TITLE_AT(tagBorderAttr, angleColor, 52);
VX_TITLE_AT(tagBorderAttr, colorNum, 56);
VX_TITLE_LAYOUT(tagShadowAttr, 56);
VX_TITLE_AT(tagShadowAttr, enableBorder, 1);
VX_TITLE_AT(tagShadowAttr, color1, 8);
VX_TITLE_AT(tagShadowAttr, color2, 16);
VX_TITLE_AT(tagShadowAttr, gradType, 24);
VX_TITLE_AT(tagShadowAttr, alpha, 28);
VX_TITLE_AT(tagShadowAttr, blurRadius, 32);
VX_TITLE_AT(tagShadowAttr, offsetX, 36);
VX_TITLE_AT(tagShadowAttr, offsetY, 40);
VX_TITLE_AT(tagShadowAttr, offsetRadius, 44);
VX_TITLE_AT(tagShadowAttr, offsetAngle, 48);
VX_TITLE_AT(tagShadowAttr, height, 52);
VX_TITLE_LAYOUT(tagCharAttr, 12);
VX_TITLE_AT(tagCharAttr, isKerning, 8);
VX_TITLE_LAYOUT(tagParagraphAttr, 24);
VX_TITLE_AT(tagParagraphAttr, rightIndentation, 20);
VX_TITLE_LAYOUT(tagReflectionAttr, 12);
VX_TITLE_AT(tagReflectionAttr, fOffset, 4);
VX_TITLE_AT(tagReflectionAttr, fBottomAlpha, 8);
VX_TITLE_LAYOUT(tagTitleMotionBlurAttr, 16);
VX_TITLE_AT(tagTitleMotionBlurAttr, fStrength, 4);
VX_TITLE_AT(tagTitleMotionBlurAttr, nSampleLimit, 12);
VX_TITLE_LAYOUT(tagStringAttr, 2116);
VX_TITLE_AT(tagStringAttr, rotateDegree, 36);
VX_TITLE_AT(tagStringAttr, vertical, 40);
// Pins the unaligned start of the path: inserting a byte before it would move the text while
// leaving pathPercent, behind the padding, where it was.
VX_TITLE_AT(tagStringAttr, pathID, 41);
VX_TITLE_AT(tagStringAttr, pathPercent, 1068);
VX_TITLE_AT(tagStringAttr, maskFile, 1072);
VX_TITLE_AT(tagStringAttr, bEnableDepth, 2096);
VX_TITLE_AT(tagStringAttr, fdepth, 2100);
VX_TITLE_AT(tagStringAttr, opacity, 2104);
VX_TITLE_AT(tagStringAttr, scaleW, 2108);
VX_TITLE_AT(tagStringAttr, scaleH, 2112);
VX_TITLE_LAYOUT(tagPathAttr, 1028);
VX_TITLE_AT(tagPathAttr, pathPercent, 1024);
VX_TITLE_LAYOUT(tagTitleAttr, 152);
VX_TITLE_AT(tagTitleAttr, outputField, 12);
VX_TITLE_AT(tagTitleAttr, aspectRatioX, 16);
VX_TITLE_AT(tagTitleAttr, heightRatio, 40);
VX_TITLE_AT(tagTitleAttr, displayMask, 48);
VX_TITLE_AT(tagTitleAttr, useCharBuffer, 80);
VX_TITLE_AT(tagTitleAttr, threadCount, 84);
VX_TITLE_AT(tagTitleAttr, iAdaptiveSample, 116);
VX_TITLE_AT(tagTitleAttr, ViewBufferRect, 120);
VX_TITLE_LAYOUT(tagFloatRect, 16);
VX_TITLE_LAYOUT(tagFloatQuad, 32);
VX_TITLE_LAYOUT(tagBezierCtrlV, 32);
VX_TITLE_LAYOUT(tagTitleEase, 72);
VX_TITLE_AT(tagTitleEase, dInterpProgress, 8);
VX_TITLE_AT(tagTitleEase, fEaseEndT, 20);
VX_TITLE_AT(tagTitleEase, easeBezierCV, 24);
VX_TITLE_AT(tagTitleEase, dEaseOutStrength, 64);
VX_TITLE_LAYOUT(tagTitleS3DAttr, 12);
VX_TITLE_LAYOUT(CTitle360PlaneView, 8);
VX_TITLE_LAYOUT(tagTitlePanoramaPlaneInfo, 24);
VX_TITLE_LAYOUT(tagTitlePanoramaViewerInfo, 20);
VX_TITLE_LAYOUT(tagStringAttr2, 2136);
VX_TITLE_AT(tagStringAttr2, uStructTotalSize, 2116);
VX_TITLE_AT(tagStringAttr2, planeView, 2120);
VX_TITLE_AT(tagStringAttr2, pvData, 2128);
#undef VX_TITLE_LAYOUT
#undef VX_TITLE_AT
