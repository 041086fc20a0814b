// The records and enumerations that the layer engine and the layer module
// exchange: buffer descriptors, the parameters of every engine operation,
// the layer-style and timing results. Both sides include this one header;
// the module's script wrappers expose every field under the same name.
// Records are plain data (copied member by member); pointers inside them are
// borrowed and never freed by the engine. Field widths: int and enumerations
// 32-bit signed, long 64-bit, float and double IEEE, bool one byte.
#pragma once

#include <cstddef>

namespace Dorvik {

constexpr int MATRIX_SIZE = 16;
constexpr int MAX_DASHPATTERN_SIZE = 16;
constexpr int MAX_VALUE_8BIT = 255;
constexpr int MAX_VALUE_8BIT_DIV2 = 128;
constexpr int MAX_VALUE_16BIT = 0xFFFF;
constexpr int MAX_VALUE_16BIT_DIV2 = 0x8000;
constexpr int DEFAULT_FONT_SIZE = 24;
constexpr int MAX_CHAR_SIZE = 256;

// The blend tool's mode table is indexed by this value.
enum BLEND_MODE : int {
  BLEND_MODE_NORMAL = 0,
  BLEND_MODE_DARKEN = 1,
  BLEND_MODE_MULTIPLY = 2,
  BLEND_MODE_LINEAR_BURN = 3,
  BLEND_MODE_LIGHTEN = 4,
  BLEND_MODE_SCREEN = 5,
  BLEND_MODE_LINEAR_DODGE = 6,
  BLEND_MODE_OVERLAY = 7,
  BLEND_MODE_LINEAR_LIGHT = 8,
  BLEND_MODE_DIFFERENCE = 9,
  BLEND_MODE_EXCLUSION = 10,
  BLEND_MODE_HUE = 11,
  BLEND_MODE_SATURATION = 12,
  BLEND_MODE_LIGHTNESS = 13,
  BLEND_MODE_CLEAR = 14,
  BLEND_MODE_HARDLIGHT = 15,
  BLEND_MODE_SOFTLIGHT = 16,
  BLEND_MODE_COLORBURN = 17,
  BLEND_MODE_COLORDODGE = 18,
  BLEND_MODE_VIVIDLIGHT = 19,
  BLEND_MODE_PINLIGHT = 20,
  BLEND_MODE_HARDMIX = 21,
  BLEND_MODE_COLOR = 22,
  BLEND_MODE_SUBTRACT = 23,
  BLEND_MODE_DIVIDE = 24,
  BLEND_MODE_DARKERCOLOR = 25,
  BLEND_MODE_LIGHTERCOLOR = 26,
  BLEND_MODE_DISSOLVE = 27,
  BLEND_MODE_TOTAL = 28,
};

enum PIXEL_FORMAT : int {
  PIXEL_BGRA32 = 0,
  PIXEL_BGRA64 = 1,
  PIXEL_RGB24 = 2,
  PIXEL_RGB48 = 3,
  PIXEL_GRAY8 = 4,
  PIXEL_GRAY16 = 5,
};

enum COLOR_DEPTH : int {
  COLOR_8BIT = 0,
  COLOR_16BIT = 1,
};

enum COLOR_SPACE : int {
  MASK_SPACE = 0,
  sRGB_SPACE = 1,
  ROMMRGB_SPACE = 2,
};

enum GRADIENT_MODE : int {
  GRADIENT_MODE_LINEAR = 0,
  GRADIENT_MODE_RADIAL = 1,
  GRADIENT_MODE_ANGLE = 2,
  GRADIENT_MODE_REFLECTED = 3,
  GRADIENT_MODE_DIAMOND = 4,
};

enum BRUSH_ACTION_TYPE : int {
  BRUSH_ACTION_DRAW = 0,
  BRUSH_ACTION_ERASE = 1,
};

enum BRUSH_TYPE : int {
  BRUSH_TYPE_BRUSH = 0,
  BRUSH_TYPE_AIRBRUSH = 1,
  BRUSH_TYPE_PEN = 2,
  BRUSH_TYPE_BLOCK = 3,
};

enum SHAPE_TYPE : int {
  SHAPE_TYPE_RECTANGLE = 0,
  SHAPE_TYPE_ROUNDED_RECTANGLE = 1,
  SHAPE_TYPE_ELLIPSE = 2,
  SHAPE_TYPE_REGULARPOLYGON = 3,
  SHAPE_TYPE_STAR = 4,
  SHAPE_TYPE_NUM = 5,
};

enum DRAW_TYPE : int {
  DRAW_TYPE_FILL = 0,
  DRAW_TYPE_STROKE = 1,
  DRAW_TYPE_DASHLINE = 2,
};

enum MERGE_TYPE : int {
  MERGE_ADD = 0,
  MERGE_SUBSTRACT = 1,
  MERGE_INTERSECT = 2,
  MERGE_EXCLUDE = 3,
  MERGE_OVERWRITE = 4,
  MERGE_NONE = 5,
};

enum SELECTION_TYPE : int {
  SELECTION_NONE = 0,
  SELECTION_SHAPE = 1,
};

// Also the keys of the timing records.
enum EFFECT_ID : int {
  EFFECT_ID_NONE = 0,
  EFFECT_ID_BLEND = 1,
  EFFECT_ID_GRADIENT = 2,
  EFFECT_ID_FILL = 3,
  EFFECT_ID_MERGE = 4,
  EFFECT_ID_SHAPE = 5,
  EFFECT_ID_BRUSH = 6,
  EFFECT_ID_TRANSFORM = 7,
  EFFECT_ID_TEXT = 8,
  EFFECT_ID_LAYERSTYLES = 9,
  EFFECT_COUNT = 10,
};

enum PERF_LEVEL : int {
  PERF_LEVEL_MISC = 0,
  PERF_LEVEL_EFFECT_APPLY = 1,
  PERF_LEVEL_EFFECT_CUSTOMIZE = 2,
};

// Values of FillParam::nMethod.
enum : int {
  FILL_TOOL_MODE_NORMAL = 0,
  FILL_TOOL_MODE_PATTERN = 1,
};

// Indices into FillParam::bOption.
enum : int {
  FILL_TOOL_OPTION_ALL_LAYER = 0,
  FILL_TOOL_OPTION_CONSECUTIVE_PIXEL = 1,
  FILL_TOOL_OPTION_ANTI_ALIASING = 2,
};

// 4 by 4 transforms of MATRIX_SIZE floats, row-major, a point as a row
// vector on the left; identity is 1 at entries 0, 5, 10 and 15.
#define DORVIK_IDENTITY_MATRIX {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}

// right and bottom are exclusive.
struct Rect {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};

struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// Channel values 0 to 255, in the byte order of a BGRA pixel.
struct Color {
  int B = 0;
  int G = 0;
  int R = 0;
  int A = 0;
  bool operator==(const Color& other) const {
    return B == other.B && G == other.G && R == other.R && A == other.A;
  }
};

// One layer, mask or output. Pixel (x, y) of the region lies at
// pBuffer + (rectROI.left + x) * nChannelNumber + (rectROI.top + y) * nStride.
struct BufferData {
  unsigned char* pBuffer = nullptr;
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  int nChannelNumber = 4;
  int nChannelBoundary = MAX_VALUE_8BIT;
  COLOR_DEPTH nColorDepth = COLOR_8BIT;
  PIXEL_FORMAT ePixelFormat = PIXEL_BGRA32;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
  Rect rectROI;
};

struct DissolveParam {
  int dissolve_key = 1;          // seed of the noise
  int dissolve_roi_case_x = 0;   // the buffer's first column and row in the
  int dissolve_roi_case_y = 0;   // noise map, before scaling
  int dissolve_ori_w = 0;        // the noise map's size
  int dissolve_ori_h = 0;
  float dissolve_scale = 1.0f;   // buffer to noise-map coordinates
};

struct BlendParam {
  BLEND_MODE enBlendMode = BLEND_MODE_NORMAL;
  int nOpacity = 100;  // percent
  bool bOpaqueBackground = true;
  DissolveParam dissolve_param;
};

struct FillParam {
  EFFECT_ID effectID = EFFECT_ID_FILL;
  Point DropPt;
  float fOpacity = 0;
  float fTolerance = 0;
  int nMethod = FILL_TOOL_MODE_NORMAL;
  Color FillColor;
  BufferData* pPattern = nullptr;
  bool bOption[8] = {};
};

struct FillToolParam {
  BufferData* pBufMask = nullptr;
  Point MaskStartPt;
  BufferData* pBufIn = nullptr;
  FillParam prmFill;
  BlendParam prmBlend;
  float TransformMatrix[MATRIX_SIZE] = DORVIK_IDENTITY_MATRIX;
  Rect ApplyROI;
};

struct GradientParam {
  GRADIENT_MODE enGradientMode = GRADIENT_MODE_LINEAR;
  BLEND_MODE enBlendMode = BLEND_MODE_NORMAL;
  Point BeginPoint;
  Point EndPoint;
  int Boundary_X_Direction = 0;
  int Boundary_Y_Direction = 0;
  BufferData* pBufMask = nullptr;
  int nOpacity = 100;
  float TransformMatrix[MATRIX_SIZE] = DORVIK_IDENTITY_MATRIX;
  DissolveParam dissolve_param;
};

struct BrushParam {
  BRUSH_ACTION_TYPE enActionType = BRUSH_ACTION_DRAW;
  BRUSH_TYPE enBrushType = BRUSH_TYPE_BRUSH;
  BLEND_MODE enBlendMode = BLEND_MODE_NORMAL;
  int nBrushSize = 50;
  int nHardness = 50;
  Color crBrush{128, 128, 128, 255};
  int nOpacity = 100;
  DissolveParam dissolve_param;
};

struct StrokeParam {
  BufferData* pBufMask = nullptr;
  int nPositionCount = 0;
  Point* pPositionList = nullptr;
  float TransformMatrix[MATRIX_SIZE] = DORVIK_IDENTITY_MATRIX;
  DissolveParam dissolve_param;
};

struct MergeParam {
  MERGE_TYPE nMergeType = MERGE_ADD;
  Rect rectShape;
  Rect rectBlock;
  Color crShape;
};

// merge_type, TransformMatrix and DashLinePattern are the caller's to set;
// the engine value-initialises its own temporaries.
struct ShapeParam {
  SHAPE_TYPE shape_type = SHAPE_TYPE_RECTANGLE;
  Point ptBegin;
  Point ptEnd;
  DRAW_TYPE draw_type = DRAW_TYPE_FILL;
  Color crFill;
  Color crStroke;
  MERGE_TYPE merge_type;
  RectF RectFitShape;
  float TransformMatrix[MATRIX_SIZE];
  int nStrokeWidth = 1;
  float DashLinePattern[MAX_DASHPATTERN_SIZE];
  int nDashPatternSize = 0;
  int nRoundedRadius = 0;
  int nNumSides = 0;  // sides of a polygon, points of a star
  float fIndent = 0;  // a star's inner points
  bool bAntiAliasing = true;
};

struct SelectionShape {
  SHAPE_TYPE shape_type = SHAPE_TYPE_RECTANGLE;
  Point ptBegin;
  Point ptEnd;
  RectF RectFitShape;
  float TransformMatrix[MATRIX_SIZE];  // the caller's to set
  bool bAntiAliasing = true;
};

struct SelectionParam {
  SELECTION_TYPE selectType = SELECTION_NONE;
  SelectionShape selectShape;
};

struct SelectionMergeParam {
  MERGE_TYPE nMergeType;
  Rect rectMask;
  Rect rectBlock;
};

struct FeatherParam {
  int nRadius;
};

struct TransformToolParam {
  BufferData* bufSrc;
  float TransformMatrix[MATRIX_SIZE];
};

struct DropShadowParam {
  Color color;
  int size;
  int distance;
  int angle;
};

struct BorderParam {
  Color color;
  int size;
};

struct LayerStylesParam {
  DropShadowParam shadowParam;
  BorderParam borderParam;
  int shadow_opacity;
  int border_opacity;
};

// Filled by the engine.
struct ShadowInfo {
  int extend_size;
  float transform_matrix[MATRIX_SIZE];
};

// Filled by the engine.
struct BorderInfo {
  int extend_size;
};

// Filled by the engine: one timed operation.
struct PerfResult {
  char pPerfName[MAX_CHAR_SIZE];  // zero-terminated
  double dPerfTime;               // seconds
  PERF_LEVEL ePerfLevel;
};

// Taken by no engine operation.
struct Configure {
  bool bEnableDebug;
  bool bEnableThread;
  bool bEnableSIMD;
};

#undef DORVIK_IDENTITY_MATRIX

// The layouts both sides rely on (LP64).
static_assert(sizeof(long) == 8 && sizeof(void*) == 8, "the records are laid out for LP64");
static_assert(sizeof(BLEND_MODE) == 4 && sizeof(MERGE_TYPE) == 4, "enumerations are 32-bit");
static_assert(sizeof(Rect) == 32 && sizeof(RectF) == 16 && sizeof(Point) == 8 && sizeof(Color) == 16, "");
static_assert(sizeof(BufferData) == 72, "");
static_assert(offsetof(BufferData, nWidth) == 8 && offsetof(BufferData, nChannelBoundary) == 24, "");
static_assert(offsetof(BufferData, nColorDepth) == 28 && offsetof(BufferData, eColorSpace) == 36, "");
static_assert(offsetof(BufferData, rectROI) == 40, "");
static_assert(sizeof(DissolveParam) == 24 && sizeof(BlendParam) == 36, "");
static_assert(offsetof(BlendParam, bOpaqueBackground) == 8 && offsetof(BlendParam, dissolve_param) == 12, "");
static_assert(offsetof(FillParam, pPattern) == 40 && sizeof(FillParam) == 56, "");
static_assert(offsetof(GradientParam, pBufMask) == 32 && offsetof(GradientParam, TransformMatrix) == 44, "");
static_assert(offsetof(ShapeParam, merge_type) == 56 && offsetof(ShapeParam, TransformMatrix) == 76, "");
static_assert(offsetof(ShapeParam, DashLinePattern) == 144 && sizeof(ShapeParam) == 228, "");
static_assert(offsetof(ShapeParam, ptBegin) == 4 && offsetof(ShapeParam, ptEnd) == 12, "");
static_assert(offsetof(ShapeParam, draw_type) == 20 && offsetof(ShapeParam, crFill) == 24, "");
static_assert(offsetof(ShapeParam, crStroke) == 40 && offsetof(ShapeParam, RectFitShape) == 60, "");
static_assert(offsetof(ShapeParam, nStrokeWidth) == 140 && offsetof(ShapeParam, nDashPatternSize) == 208, "");
static_assert(offsetof(ShapeParam, nRoundedRadius) == 212 && offsetof(ShapeParam, nNumSides) == 216, "");
static_assert(offsetof(ShapeParam, fIndent) == 220 && offsetof(ShapeParam, bAntiAliasing) == 224, "");
static_assert(sizeof(SHAPE_TYPE) == 4 && sizeof(DRAW_TYPE) == 4 && sizeof(bool) == 1, "");
static_assert(sizeof(PerfResult) == 272 && offsetof(PerfResult, dPerfTime) == 256, "");

}  // namespace Dorvik
