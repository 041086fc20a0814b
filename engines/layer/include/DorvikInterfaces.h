// The layer engine's interfaces as the layer module calls them: IDorvik with
// its 48 operations and IDorvik2 adding six, in the order of their virtual
// table. Neither declares a destructor: the engine object is given back
// through the plug-in's DeleteInstance, never deleted by its caller. Every
// operation returns a result code (S_OK 0, negative on failure) unless
// said otherwise.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

// Gives the caller an abstract table of image operations (masks, shapes, fills, gradients, brush
// strokes, transforms, text, timing) that a separately loaded engine carries out. Pixels travel in
// BufferData descriptors and settings in parameter records, while several operations rely on state
// set by an earlier call. Calls go by table position, so reordering, inserting or re-typing an
// operation breaks an engine built against the old order. C-named exports create the object,
// answer for its interfaces and take it back.
class IDorvik {
 public:
  virtual HRESULT Selection(Dorvik::BufferData* pBufMask, Dorvik::SelectionParam* pParam) = 0;
  virtual HRESULT FeatherMask(Dorvik::BufferData* pBufMask, Dorvik::FeatherParam* pParam) = 0;
  virtual HRESULT MergeMask(Dorvik::BufferData* pBufMask, Dorvik::BufferData* pBufOther,
                            Dorvik::SelectionMergeParam* pParam) = 0;
  virtual HRESULT InverseMask(Dorvik::BufferData* pBufMask) = 0;
  virtual HRESULT Merge(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::MergeParam* pParam) = 0;
  virtual HRESULT Shape(Dorvik::BufferData* pBufInOut, Dorvik::ShapeParam* pParam) = 0;
  // The answer arrives through pHit. The return value is the result code, so S_OK alone does not
  // mean a hit.
  virtual HRESULT ShapeHitTest(Dorvik::ShapeParam* pParam, Dorvik::Point pt, bool* pHit) = 0;
  virtual HRESULT GetShapeContour(Dorvik::ShapeParam* pParam, Dorvik::Point* pPoints, int& nCount) = 0;
  // The source buffer travels inside the record as pBufIn. prmFill.fOpacity starts at 0 while
  // prmBlend.nOpacity starts at 100.
  virtual HRESULT Fill(Dorvik::BufferData* pBufOut, Dorvik::FillToolParam* pParam) = 0;
  // Each buffer applies its own rectROI: with left 10, top 2, four channels and a stride of 400,
  // the region's first pixel lies at 10 * 4 + 2 * 400 = 840.
  virtual HRESULT Blend(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::BlendParam* pParam) = 0;
  virtual HRESULT BlendWithSingleColor(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut,
                                       Dorvik::Color color) = 0;
  virtual HRESULT SetGradientColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen,
                                            int* pBlue, int nOpacityCount, float* pOpacityPositions,
                                            int* pOpacities, signed char bReverse) = 0;
  // GradientParam has no colour fields. The stops go in separately through
  // SetGradientColorReference, so set them first.
  virtual HRESULT GenerateGradient(Dorvik::BufferData* pBufOut, Dorvik::GradientParam* pParam) = 0;
  virtual HRESULT SetBrushParam(Dorvik::BrushParam* pParam) = 0;
  virtual HRESULT QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) = 0;
  // Draw takes only a point, so the target and mask of a stroke have to be given here, before the
  // first Draw.
  virtual HRESULT BeginStroke(Dorvik::BufferData* pBufTarget, Dorvik::BufferData* pBufMask, Dorvik::Point pt) = 0;
  virtual HRESULT Draw(Dorvik::Point pt, signed char bForce) = 0;
  // The pointer is passed by reference, so the engine can redirect it; GetShapeContour takes a
  // plain pointer and can only write into the caller's array.
  virtual HRESULT EndStroke(Dorvik::Point*& pPoints, int& nCount) = 0;
  virtual HRESULT DrawStroke(Dorvik::BufferData* pBufOut, Dorvik::StrokeParam* pParam) = 0;
  virtual HRESULT SetTransformSystem(signed char system) = 0;
  // bufSrc and TransformMatrix have no initial values, so the caller must set both.
  virtual HRESULT Transform(Dorvik::BufferData* pBufOut, Dorvik::TransformToolParam* pParam) = 0;
  // A bare pointer carries no length: pass MATRIX_SIZE floats. With points as row vectors the
  // translation sits in entries 12 and 13, so 5 and -3 there on an identity matrix move (1, 2) to
  // (6, -1).
  virtual HRESULT UpdateTranslate(float* pMatrix, float dx, float dy) = 0;
  virtual HRESULT UpdateRotate(float* pMatrix, float angle, float cx, float cy) = 0;
  virtual HRESULT UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) = 0;
  virtual HRESULT UpdateDeform(float* pMatrix, Dorvik::Point* pFrom, Dorvik::Point* pTo, int nCount) = 0;
  virtual HRESULT UpdateBoundingBox(Dorvik::Rect& rect, float* pMatrix) = 0;
  virtual HRESULT UpdateTransformPoint(Dorvik::Point& pt, float* pMatrix) = 0;
  virtual HRESULT SetTextString(const wchar_t* szText) = 0;
  virtual HRESULT SetTextAreaSize(float width, float height) = 0;
  virtual HRESULT SetTextFontAttr(int nFirst, int nCount, const wchar_t* szFamily, float size, unsigned italic,
                                  unsigned bold) = 0;
  virtual HRESULT SetTextAlignment(int nFirst, int nCount, int alignment) = 0;
  virtual HRESULT SetTextBreakmode(int nFirst, int nCount, int mode) = 0;
  virtual HRESULT SetTextDirection(int nFirst, int nCount, int direction) = 0;
  virtual HRESULT SetTextLinespace(int nFirst, int nCount, float spacing) = 0;
  virtual HRESULT SetTextFGColor(int nFirst, int nCount, Dorvik::Color color) = 0;
  virtual HRESULT SetTextBGColor(int nFirst, int nCount, Dorvik::Color color) = 0;
  virtual HRESULT SetTextUnderline(int nFirst, int nCount, unsigned style) = 0;
  virtual HRESULT SetTextStrikethrough(int nFirst, int nCount, unsigned style) = 0;
  virtual HRESULT SetTextBorder(float width, Dorvik::Color color) = 0;
  virtual HRESULT SetTextShadow(float opacity, float offset, Dorvik::Color color) = 0;
  virtual HRESULT SetTextTransform(float* pMatrix) = 0;
  virtual HRESULT GetTextTransform(float* pMatrix) = 0;
  virtual HRESULT TextHitTest(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) = 0;
  virtual HRESULT TextHitTestTextRange(int nFirst, int nCount, float& outX, float& outY, float& outWidth,
                                       float& outHeight) = 0;
  virtual HRESULT RenderText(Dorvik::BufferData* pBufOut) = 0;
  virtual HRESULT QueryPerfData(Dorvik::EFFECT_ID effect, unsigned int& nCount, Dorvik::PerfResult* pResults) = 0;
  virtual HRESULT SetEnablePerf(bool bEnable) = 0;
  virtual HRESULT ReleaseResource() = 0;
};

// Single inheritance keeps IDorvik's operations in the first slots, so an IDorvik2 pointer also
// serves as an IDorvik pointer.
class IDorvik2 : public IDorvik {
 public:
  virtual HRESULT ApplyLayerStyles(Dorvik::BufferData* pBufInOut, Dorvik::LayerStylesParam* pParam) = 0;
  virtual HRESULT QueryShadowInfo(Dorvik::ShadowInfo& info, Dorvik::DropShadowParam* pParam) = 0;
  virtual HRESULT QueryBorderInfo(Dorvik::BorderInfo& info, Dorvik::BorderParam* pParam) = 0;
  virtual HRESULT Shadow(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::DropShadowParam* pParam) = 0;
  virtual HRESULT Border(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::BorderParam* pParam) = 0;
  virtual HRESULT BlendWithStyle(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut,
                                 Dorvik::BufferData* pBufStyle, Dorvik::BlendParam* pParam) = 0;
};

// The table's size: IDorvik's operations, then IDorvik2's.
constexpr int kDorvikSlotCount = 48;
// IDorvik2's own operations occupy slots 48 to 53. Adding an operation means changing these
// constants by hand.
constexpr int kDorvik2SlotCount = 54;

// The plug-in's exports (C names): CreateInstance stores a new engine or
// null; QueryInterface answers "IDorvik", "IDorvik2", "ITextEditor" and
// "ITextEditor2" (exact names) and null otherwise; DeleteInstance gives the
// engine back and stores null.
extern "C" {
typedef int (*DorvikCreateInstanceFn)(void** ppInstance);
// Cast the result only to the interface whose name was asked for: IDorvik and ITextEditor are
// unrelated classes, so one's pointer cannot stand for the other's.
typedef void* (*DorvikQueryInterfaceFn)(const char* szInterface, void* pInstance);
// Takes the pointer's address in order to clear it. Interface pointers queried earlier are not
// cleared and must not be used afterwards.
typedef int (*DorvikDeleteInstanceFn)(void** ppInstance);
}
