// The layer engine object: the 54 operations of IDorvik2 over the engine's
// tools, its worker pool, its timing store and its two scratch buffers.
// One call at a time: the tools keep per-call state, so an operation that
// finds another one running on another thread is refused with E_FAIL, the
// engines' busy answer, and touches nothing. The class-wide counters are
// the only state engines share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "layer/base/AutoBuffer.h"
#include "support/OneCall.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/engine/PerformanceCenter.h"
#include "layer/include/DorvikInterfaces.h"
#include "layer/include/DorvikTypes.h"
#include "layer/shapes/ShapeTool.h"
#include "layer/text/Text.h"
#include "layer/text/TextEditor.h"
#include "layer/edit/BrushTool.h"
#include "layer/edit/FillTool.h"
#include "layer/edit/GradientTool.h"
#include "layer/edit/LayerStylesTool.h"
#include "layer/edit/MaskTool.h"
#include "layer/edit/MergeTool.h"
#include "layer/transform/TransformTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The timing of one timed operation. With timing on, making it clears the
// effect's earlier records and reads the start tick; Finish, called on
// success, reads the end tick, writes "<label>: <seconds> " and keeps one
// record (effect, PERF_LEVEL_EFFECT_APPLY, label, seconds). With timing off
// it does nothing.
class CTimedFrame {
 public:
  CTimedFrame(bool enabled, CPerformanceCenter& store, EFFECT_ID effect, const char* label);
  void Finish();

 private:
  bool m_bEnabled;
  CPerformanceCenter& m_store;
  EFFECT_ID m_effect;
  const char* m_label;
  TimerPerformanceCounter m_timer;
};

class CDorvikTestAccess;

// Writes `failureLine` (a format taking the code as "%x") when hr is a
// failure; answers hr.
HRESULT CheckedStep(HRESULT hr, const char* failureLine);
// The operations' "INTERFACE: %s%s" entry and end lines for a signature.
void Entry(const char* signature);
void End(const char* signature);

class CDorvik final : public IDorvik2 {
 public:
  CDorvik();
  virtual ~CDorvik();
  CDorvik(const CDorvik&) = delete;
  CDorvik& operator=(const CDorvik&) = delete;

  // Engines ever made in the process; the value after an engine's own add
  // is its instance number. Never decreases.
  static std::atomic<uint32_t> m_DorvikInstanceTotal;
  // Live engines: up once all members are built, down in destruction.
  static std::atomic<uint32_t> m_DorvikInstanceCount;

  uint32_t InstanceNumber() const { return m_nInstance; }
  // The address handed out for the text-editor interfaces.
  CTextEditor* TextEditor() { return &m_TextEditor; }

  HRESULT Selection(BufferData* pBufMask, SelectionParam* pParam) override;
  HRESULT FeatherMask(BufferData* pBufMask, FeatherParam* pParam) override;
  HRESULT MergeMask(BufferData* pBufMask, BufferData* pBufOther, SelectionMergeParam* pParam) override;
  HRESULT InverseMask(BufferData* pBufMask) override;
  HRESULT Merge(BufferData* pBufIn, BufferData* pBufOut, MergeParam* pParam) override;
  HRESULT Shape(BufferData* pBufInOut, ShapeParam* pParam) override;
  HRESULT ShapeHitTest(ShapeParam* pParam, Point pt, bool* pHit) override;
  HRESULT GetShapeContour(ShapeParam* pParam, Point* pPoints, int& nCount) override;
  HRESULT Fill(BufferData* pBufOut, FillToolParam* pParam) override;
  HRESULT Blend(BufferData* pBufIn, BufferData* pBufOut, BlendParam* pParam) override;
  HRESULT BlendWithSingleColor(BufferData* pBufIn, BufferData* pBufOut, Color color) override;
  HRESULT SetGradientColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen, int* pBlue,
                                    int nOpacityCount, float* pOpacityPositions, int* pOpacities,
                                    signed char bReverse) override;
  HRESULT GenerateGradient(BufferData* pBufOut, GradientParam* pParam) override;
  HRESULT SetBrushParam(BrushParam* pParam) override;
  HRESULT QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) override;
  HRESULT BeginStroke(BufferData* pBufTarget, BufferData* pBufMask, Point pt) override;
  HRESULT Draw(Point pt, signed char bForce) override;
  HRESULT EndStroke(Point*& pPoints, int& nCount) override;
  HRESULT DrawStroke(BufferData* pBufOut, StrokeParam* pParam) override;
  HRESULT SetTransformSystem(signed char system) override;
  HRESULT Transform(BufferData* pBufOut, TransformToolParam* pParam) override;
  HRESULT UpdateTranslate(float* pMatrix, float dx, float dy) override;
  HRESULT UpdateRotate(float* pMatrix, float angle, float cx, float cy) override;
  HRESULT UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) override;
  HRESULT UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount) override;
  HRESULT UpdateBoundingBox(Rect& rect, float* pMatrix) override;
  HRESULT UpdateTransformPoint(Point& pt, float* pMatrix) override;
  HRESULT SetTextString(const wchar_t* szText) override;
  HRESULT SetTextAreaSize(float width, float height) override;
  HRESULT SetTextFontAttr(int nFirst, int nCount, const wchar_t* szFamily, float size, unsigned italic,
                          unsigned bold) override;
  HRESULT SetTextAlignment(int nFirst, int nCount, int alignment) override;
  HRESULT SetTextBreakmode(int nFirst, int nCount, int mode) override;
  HRESULT SetTextDirection(int nFirst, int nCount, int direction) override;
  HRESULT SetTextLinespace(int nFirst, int nCount, float spacing) override;
  HRESULT SetTextFGColor(int nFirst, int nCount, Color color) override;
  HRESULT SetTextBGColor(int nFirst, int nCount, Color color) override;
  HRESULT SetTextUnderline(int nFirst, int nCount, unsigned style) override;
  HRESULT SetTextStrikethrough(int nFirst, int nCount, unsigned style) override;
  HRESULT SetTextBorder(float width, Color color) override;
  HRESULT SetTextShadow(float opacity, float offset, Color color) override;
  HRESULT SetTextTransform(float* pMatrix) override;
  HRESULT GetTextTransform(float* pMatrix) override;
  HRESULT TextHitTest(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) override;
  HRESULT TextHitTestTextRange(int nFirst, int nCount, float& outX, float& outY, float& outWidth,
                               float& outHeight) override;
  HRESULT RenderText(BufferData* pBufOut) override;
  HRESULT QueryPerfData(EFFECT_ID effect, unsigned int& nCount, PerfResult* pResults) override;
  HRESULT SetEnablePerf(bool bEnable) override;
  HRESULT ReleaseResource() override;
  HRESULT ApplyLayerStyles(BufferData* pBufInOut, LayerStylesParam* pParam) override;
  HRESULT QueryShadowInfo(ShadowInfo& info, DropShadowParam* pParam) override;
  HRESULT QueryBorderInfo(BorderInfo& info, BorderParam* pParam) override;
  HRESULT Shadow(BufferData* pBufIn, BufferData* pBufOut, DropShadowParam* pParam) override;
  HRESULT Border(BufferData* pBufIn, BufferData* pBufOut, BorderParam* pParam) override;
  HRESULT BlendWithStyle(BufferData* pBufIn, BufferData* pBufOut, BufferData* pBufStyle,
                         BlendParam* pParam) override;

 private:
  friend class CDorvikTestAccess;

  // The shape tool, made and initialised on first use; null when it cannot
  // be made or initialised (callers answer E_POINTER).
  CShapeTool* m_fnGetShapeTool();
  // Makes rows x rowBytes zeroed bytes usable in `buffer` (alignment 1),
  // the size computed in 64 bits: E_OUTOFMEMORY when it does not fit a
  // size_t allocation or cannot be had.
  static HRESULT m_fnPrepareScratch(AutoBuffer<unsigned char>& buffer, uint64_t rows, uint64_t rowBytes);
  // The shape branch of Selection (DorvikShapeOps.cpp).
  HRESULT m_fnSelection_Shape(BufferData* pBufInOut, SelectionShape* pShape);
  // The object buffer of a rendering tool's box b over scratch buffer 1:
  // (b.right - b.left) x (b.bottom - b.top) zeroed BGRA pixels (an inverted
  // box gives an empty object), `roi` its region. E_OUTOFMEMORY when the
  // scratch cannot be had.
  HRESULT m_fnObjectBuffer(const Rect& box, const Rect& roi, BufferData& object);
  // The same with the whole object as its region, and its origin (the
  // box's top-left corner).
  HRESULT m_fnObjectAtBox(const Rect& box, BufferData& object, Point& origin);
  // The layer-style operations' frame (DorvikStyleOps.cpp).
  template <class Call>
  HRESULT StyleFrame(const char* signature, bool pointers, const char* label, const char* failureLine, Call call);
  // A copy of `source`'s descriptor over `scratch`, holding its first
  // nHeight x nStride bytes (all the dissolve and the blend read of it).
  // E_INVALIDARG for a negative height, stride or region origin,
  // E_OUTOFMEMORY when the scratch cannot be had.
  static HRESULT m_fnDissolveCopy(const BufferData& source, AutoBuffer<unsigned char>& scratch, BufferData& copy);

  // Held by the operation that runs (vxsupport::OneCall), the text editor's slots
  // included; the destructor waits for it. Built before the tools, gone
  // after them. The tools keep per-call state (slice records, completion
  // conditions, scratch buffers): a call from a second thread while one
  // runs (the module gives the interpreter lock up around its calls) would
  // share it, so it is answered E_FAIL instead of corrupting both.
  std::recursive_mutex m_csBusy;
  // Members in the order they are built (and, reversed, destroyed).
  uint32_t m_nInstance;
  LayerWorkerPool m_ThreadPool;
  CMergeTool m_MergeTool;
  CBlendTool m_BlendTool;
  CGradientTool m_GradientTool;
  CBrushTool m_BrushTool;
  CFillTool m_FillTool;
  CShapeTool* m_pShapeTool;
  CTransformTool m_TransformTool;
  CMaskTool m_MaskTool;
  Text m_Text;
  CTextEditor m_TextEditor;
  CLayerStylesTool m_LayerStylesTool;
  bool m_bEnablePerf;
  CPerformanceCenter m_PerfCenter;
  AutoBuffer<unsigned char> m_Scratch1;
  AutoBuffer<unsigned char> m_Scratch2;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
