// The layer module's object: the layer engine "Dorvik.so" (through the
// plug-in loader, under "IDorvik2" and "ITextEditor2") and the buffer
// allocator, both owned for the object's whole life. A missing plug-in
// leaves its pointers null and is never loaded again; the methods then
// answer E_FAIL or None. Calls on one object are not serialised: the
// interpreter lock is given up only around engine calls that take time.
#pragma once

#include <cstddef>

#include "layer/include/DorvikTypes.h"
#include "layer/include/TextAttributes.h"
#include "layer/include/TextEditorInterfaces.h"
#include "platform/VxResult.h"

class CQELImageBuffer;

#ifndef SWIG
// A stored text block as a script passes it: its bytes and how many the
// script's object holds (SIZE_MAX when a bare pointer gives no length).
struct VxCanvasBlock {
  const unsigned char* pData;
  size_t nLength;
};
#endif

#ifndef SWIG
#include "support/PluginLoader.h"

typedef struct _object PyObject;
class IBufferAllocator;
class IDorvik2;
class ITextEditor2;

// The scripts' name of the 4 by 4 matrices' size.
constexpr int MATRIX_SIZE = Dorvik::MATRIX_SIZE;
#endif

class PyCanvasStack {
 public:
  // Never fails; see the class comment.
  PyCanvasStack();
  // The allocator goes first, then (with the loader) the engine.
  virtual ~PyCanvasStack();

  // A new zero-filled nWidth x nHeight buffer of nBPP bytes a pixel with one
  // reference for the caller, made by allocateImageBuffer (bImageBuffer) or
  // allocateFileMappingBuffer; null without an allocator or when it fails.
  // The interpreter lock stays held.
  CQELImageBuffer* GetEmptyLayer(int nWidth, int nHeight, int nBPP, bool bImageBuffer = true);

  // The engine's operations (CanvasOps.cpp), each one call on IDorvik2:
  // E_FAIL without an engine (None, False where the answer is an object or
  // a flag), else the engine's code; records pass by address, None as null;
  // points and colours by value (copies). "released": the interpreter lock
  // is given up for the engine call only; the others keep it.
  HRESULT Selection(Dorvik::BufferData* pMask, Dorvik::SelectionParam* pParam);
  HRESULT FeatherMask(Dorvik::BufferData* pMask, Dorvik::FeatherParam* pParam);
  HRESULT MergeMask(Dorvik::BufferData* pMask, Dorvik::BufferData* pOther, Dorvik::SelectionMergeParam* pParam);
  HRESULT InverseMask(Dorvik::BufferData* pMask);
  HRESULT Merge(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::MergeParam* pParam);  // released
  HRESULT Shape(Dorvik::BufferData* pLayer, Dorvik::ShapeParam* pParam);                           // released
  // The engine's flag; its code is not looked at (false when refused).
  bool ShapeHitTest(Dorvik::ShapeParam* pParam, Dorvik::Point pt);
  // The contour as a list of (x, y): a count call, then the points.
  PyObject* GetShapeContour(Dorvik::ShapeParam* pParam);
  HRESULT Fill(Dorvik::BufferData* pOutput, Dorvik::FillToolParam* pParam);                          // released
  HRESULT Blend(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::BlendParam* pParam);  // released
  HRESULT BlendWithStyle(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::BufferData* pStyle,
                         Dorvik::BlendParam* pParam);                                                // released
  HRESULT BlendWithSingleColor(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput,
                               Dorvik::Color color);                                                 // released
  // n colour stops (positions, reds, greens, blues) and m opacity stops,
  // read from the lists first (a missing or non-number entry is 0): a
  // negative count is E_INVALIDARG, an argument that is no sequence a
  // TypeError. Released for the engine call.
  HRESULT SetGradientColorReference(int nColorCount, PyObject* pPositions, PyObject* pReds, PyObject* pGreens,
                                    PyObject* pBlues, int nOpacityCount, PyObject* pOpacityPositions,
                                    PyObject* pOpacities, signed char bReverse = 0);
  HRESULT GenerateGradient(Dorvik::BufferData* pOutput, Dorvik::GradientParam* pParam);  // released
  HRESULT SetBrushParam(Dorvik::BrushParam* pParam);                                     // released
  // The engine's pattern size; E_FAIL when the engine refused (busy with a
  // call on another thread). Released.
  int QueryBrushPatterSize(int nBrushSize, int nHardness);
  HRESULT BeginStroke(Dorvik::BufferData* pTarget, Dorvik::BufferData* pMask, Dorvik::Point pt);  // released
  HRESULT Draw(Dorvik::Point pt, signed char bForce = 0);                                               // released
  // The stroke's points as a list of (x, y); released for the call.
  PyObject* EndStroke();
  // The list's points times fScale into the record for the call (its
  // pPositionList null again after, nPositionCount left at n): E_FAIL for
  // an empty list, E_POINTER for no record. Released for the engine call.
  HRESULT DrawStroke(Dorvik::BufferData* pOutput, Dorvik::StrokeParam* pParam, PyObject* pPositions, float fScale);
  HRESULT Transform(Dorvik::BufferData* pOutput, Dorvik::TransformToolParam* pParam);  // released
  // The identity, without the engine; E_POINTER for no matrix.
  HRESULT SetIdentity(float pMatrix[MATRIX_SIZE]);
  HRESULT UpdateTranslate(float pMatrix[MATRIX_SIZE], float dx, float dy);
  HRESULT UpdateRotate(float pMatrix[MATRIX_SIZE], float angle, float cx, float cy);
  HRESULT UpdateScale(float pMatrix[MATRIX_SIZE], float sx, float sy, float cx, float cy);
  // Two lists of exactly four (x, y) corners ("Only support 4 points" and
  // E_FAIL otherwise, checked before the engine).
  HRESULT UpdateDeform(float pMatrix[MATRIX_SIZE], PyObject* pFrom, PyObject* pTo);
  HRESULT UpdateBoundingBox(Dorvik::Rect* pRect, float pMatrix[MATRIX_SIZE]);
  HRESULT UpdateTransformPoint(Dorvik::Point* pPoint, float pMatrix[MATRIX_SIZE]);
  HRESULT ApplyLayerStyles(Dorvik::BufferData* pLayer, Dorvik::LayerStylesParam* pParam);  // released
  HRESULT Shadow(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::DropShadowParam* pParam);  // released
  HRESULT Border(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::BorderParam* pParam);  // released
  // (extend_size, (dx, dy)) of a fresh ShadowInfo the engine filled; None
  // when the engine refused (busy, or no record).
  PyObject* QueryShadowInfo(Dorvik::DropShadowParam* pParam);
  // extend_size of a fresh BorderInfo the engine filled; None when the
  // engine refused.
  PyObject* QueryBorderInfo(Dorvik::BorderParam* pParam);

  // The engine's text layer (TextLayer.cpp), each one call on IDorvik2:
  // E_FAIL without an engine (None for the hit tests), else the engine's
  // code. Ranges pass as the engine's ints unchanged; text and names for
  // the call only, None as null; colours by value; the matrix's 16 floats
  // by address, None as null. Released for the engine call, except the two
  // hit tests, which keep the lock.
  HRESULT SetTextString(wchar_t const* szText);
  HRESULT SetTextAreaSize(float fWidth, float fHeight);
  HRESULT SetTextFontAttr(unsigned int nStart, unsigned int nLength, wchar_t const* szFamily, float fSize = 12.0f,
                          unsigned int nItalic = 0, unsigned int nBold = 0);
  HRESULT SetTextAlignment(unsigned int nStart, unsigned int nLength, unsigned int nAlignment);
  HRESULT SetTextBreakmode(unsigned int nStart, unsigned int nLength, unsigned int nMode);
  HRESULT SetTextDirection(unsigned int nStart, unsigned int nLength, unsigned int nDirection);
  HRESULT SetTextLinespace(unsigned int nStart, unsigned int nLength, float fSpacing);
  HRESULT SetTextFGColor(unsigned int nStart, unsigned int nLength, Dorvik::Color color);
  HRESULT SetTextBGColor(unsigned int nStart, unsigned int nLength, Dorvik::Color color);
  HRESULT SetTextUnderline(unsigned int nStart, unsigned int nLength, unsigned int nStyle);
  HRESULT SetTextStrikethrough(unsigned int nStart, unsigned int nLength, unsigned int nStyle);
  HRESULT SetTextBorder(float fWidth, Dorvik::Color color);
  HRESULT SetTextShadow(float fOpacity, float fOffset, Dorvik::Color color);
  HRESULT SetTextTransform(float const pMatrix[MATRIX_SIZE]);
  // (index, (x, y, width, height)): the engine's answer as a signed int and
  // the box it wrote into four floats that start at 0.0.
  PyObject* TextHitTest(float x, float y);
  // (found, (x, y, width, height)) likewise.
  PyObject* TextHitTestTextRange(unsigned int nStart, unsigned int nCount);
  HRESULT RenderText(Dorvik::BufferData* pOutput);

  // The text editor's contexts, content and editing (TextEditor.cpp), each
  // through ITextEditor2: without it E_FAIL, None (handles, strings,
  // lists, blocks), 0 (counts), 2147483656 for the caret index. Contexts
  // pass as the engine's handles unchanged (null for None); the engine
  // refuses one it did not make. Released for the engine calls, except
  // where "held" says.
  void* CreateContext();
  HRESULT SetContext(void* pContext);
  HRESULT ReleaseContext(void* pContext);
  void* GetCurrentContext();
  void* Copy();
  void* Clone();
  void* Clone(void* vxByCount);
  // The source's block written into the target (None: the current one);
  // the reader's code, a refused write's code, or E_OUTOFMEMORY.
  HRESULT Assign(void* pSource, void* pTarget);
  // The context's block as bytes of exactly its size; None for None or a
  // refused context (held).
  PyObject* GetTextAttributes(void* pContext);
  // A new current context filled from the block (the reader's code is not
  // reported); None when none was made, or when nSize is more than the
  // block holds (nothing made then).
  void* SetTextAttributes(VxCanvasBlock block, unsigned int nSize);
  PyObject* GetPlainText();                  // held
  PyObject* GetPlainText(void* vxByCount);   // held
  unsigned int GetTextLength(void* vxByCount);
  unsigned int GetTextLength();
  // The families the context's characters use, as str; None for None or a
  // refused context (held).
  PyObject* GetUsedFontNames(void* pContext);
  // None as the record: E_POINTER without a call. The block form is held
  // and refuses a size past the block's bytes with E_INVALIDARG.
  HRESULT Insert(Dorvik::GlyphAttributes const* pGlyph, wchar_t const* szText);
  HRESULT Insert(Dorvik::GlyphAttributes const* pGlyph);
  HRESULT Insert(VxCanvasBlock block, unsigned int vxBlockSize);
  HRESULT Insert(void const* vxAnyContext);
  HRESULT DeleteBackward();
  HRESULT DeleteForward();
  HRESULT MoveUp(bool bExtend);
  HRESULT MoveDown(bool bExtend);
  HRESULT MoveLeft(bool bExtend);
  HRESULT MoveRight(bool bExtend);
  HRESULT MoveLineBegin(bool bExtend);
  HRESULT MoveLineEnd(bool bExtend);
  HRESULT MoveTextBegin(bool bExtend);
  HRESULT MoveTextEnd(bool bExtend);
  HRESULT MoveTo(unsigned int vxByCount, bool vxByCount2);
  HRESULT MoveTo(float vxByCount, float vxByCount2, bool vxByCount3);  // held
  HRESULT SelectAll();
  // The caret index, 0 with no context current.
  unsigned int GetCaret();
  // None for either point: E_POINTER without a call.
  HRESULT GetCaret(Dorvik::Point* vxByCount, Dorvik::Point* vxByCount2);
  // None: E_POINTER without a call.
  HRESULT GetCaretAttributes(Dorvik::CaretAttributes* pCaret);

  // The text editor's sizes, appearance, hit tests and drawing
  // (TextEditorView.cpp): the current context's, through ITextEditor2
  // (E_FAIL, None, 0.0, False or 0 without it). None as a colour or matrix
  // record: E_POINTER without a call. Released for the engine calls, except
  // GetAreaSize and GetContour, which keep the lock.
  HRESULT SetOriginalImageSize(float fWidth, float fHeight);
  HRESULT SetImageSize(float fWidth, float fHeight);
  HRESULT SetAreaSize(float fWidth, float fHeight);
  // (width, height) from 0.0, whatever the engine answers.
  PyObject* GetAreaSize();
  HRESULT SetAutoHeight(bool bFit);
  HRESULT SetContourExtension(float fMargin);
  float GetContourExtension();
  // The four corners as (x, y), from 0.0 whatever the engine answers.
  PyObject* GetContour(void* vxByCount);
  PyObject* GetContour();
  HRESULT SetHighlight(Dorvik::Color const* pColor);
  HRESULT DisableHighlight(bool bHide);
  HRESULT SetBorder(float fWidth, Dorvik::Color const* pColor);
  HRESULT SetBorderUnit(bool bUnit);
  bool GetBorderUnit();
  HRESULT SetShadow(float fOpacity, float fOffset, Dorvik::Color const* pColor);
  HRESULT SetTransform(Dorvik::TransformMatrix4x4 const* vxMatrix4);
  HRESULT SetTransform(Dorvik::TextMatrix const* vxAnyTextMatrix);
  HRESULT GetTransform(Dorvik::TransformMatrix4x4* vxMatrix4);
  HRESULT GetTransform(Dorvik::TextMatrix* vxAnyTextMatrix);
  HRESULT SetFontName(wchar_t const* szName);
  HRESULT SetFontSize(float fSize);
  HRESULT SetFontColor(Dorvik::Color const* pColor);
  HRESULT SetItalic(unsigned int nValue);
  HRESULT SetBold(unsigned int nValue);
  HRESULT SetUnderline(unsigned int nValue);
  HRESULT SetStrikethrough(unsigned int nValue);
  HRESULT SetAlignment(unsigned int nValue);
  HRESULT SetBreakmode(unsigned int nValue);
  HRESULT SetDirection(unsigned int nValue);
  HRESULT SetLinespace(float fValue);
  bool TextEditorHitTest(float x, float y);
  // True when the point is on that context's text; None: False, no call.
  bool FindHitContext(float x, float y, void* pContext);
  unsigned int HitTestBoundary(float x, float y, float fTolerance);
  HRESULT RenderTextEditor(Dorvik::BufferData* pOutput, int vxOffsetX, int vxOffsetY);
  HRESULT RenderTextEditor(Dorvik::BufferData* pOutput, void** vxContexts, unsigned int vxContextCount);

#ifndef SWIG
  PyCanvasStack(const PyCanvasStack&) = delete;
  PyCanvasStack& operator=(const PyCanvasStack&) = delete;

  // Loads "Dorvik.so" and asks for both interfaces: S_OK when "IDorvik2"
  // was answered, else the assert line and E_POINTER.
  HRESULT m_fnLoadDorvikDLL();
  // Opens the allocator beside the module and makes its instance: S_OK or
  // E_FAIL (the reason on the debug log).
  HRESULT m_fnLoadBufferAllocator();
  // Nothing to do: the loader's destructor unloads the engine.
  HRESULT m_fnUnloadDorvikDLL();
  // Deletes the allocator instance and closes its library; 0.
  HRESULT m_fnFreeBufferAllocator();

  IDorvik2* Engine() const { return m_pIDorvik; }
  ITextEditor2* Editor() const { return m_pITextEditor; }
  IBufferAllocator* Allocator() const { return m_pBufferAllocator; }

 private:
  void m_fnQueryInterfaces();

  MacUtil::Soloader m_DorvikLoader;
  void* m_hBufferAllocatorDLL = nullptr;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  IDorvik2* m_pIDorvik = nullptr;
  ITextEditor2* m_pITextEditor = nullptr;
#endif
};
