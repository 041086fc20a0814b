// The text editor of the engine's text layers: text models (contexts) made
// and released through the interface, one of them current, edited through
// the interface's slots and laid out and drawn on the engine's one text
// layout. Four matrices map between a context's model units and the image:
// to-image (the scale), to-model (its inverse), C (the context's transform
// followed by the scale) and D (the inverse of C).
//
// The editor has no lock of its own: callers run one operation at a time.
// Each context's lock is held for the operations on it, and released before
// a context is drawn.
//
// The slots are defined in TextEditor.cpp, except the caret geometry, the
// hit tests, the rendering and the caret move by point (TextEditorGeometry.cpp).
#pragma once

#include <cstdint>
#include <new>
#include <set>
#include <stdexcept>
#include <mutex>
#include <string>

#include "support/OneCall.h"
#include "layer/include/TextEditorInterfaces.h"
#include "layer/text/Text.h"
#include "layer/text/TextAttributesEditor.h"
#include "platform/VxEntryGuard.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTextEditor final : public ITextEditor2 {
 public:
  // `busy`: the engine's busy lock, which every slot takes as the engine's
  // operations do (refused: E_FAIL, or null, 0 or false where the slot
  // answers no code); null: none.
  CTextEditor(uint32_t instance, Text* text, std::recursive_mutex* busy = nullptr);
  ~CTextEditor() override;
  CTextEditor(const CTextEditor&) = delete;
  CTextEditor& operator=(const CTextEditor&) = delete;

  HRESULT CreateContext(void*& context) override;
  HRESULT SetContext(void* context) override;
  HRESULT ReleaseContext(void* context) override;
  void* GetCurrentContext() override;
  HRESULT SetOriginalImageSize(float width, float height) override;
  HRESULT SetImageSize(float width, float height) override;
  HRESULT SetAreaSize(float width, float height) override;
  HRESULT GetAreaSize(float& width, float& height) override;
  HRESULT SetContourExtension(float extension) override;
  HRESULT GetContourExtension(float& extension) override;
  HRESULT GetContour(void* context, TextContour& contour) override;
  HRESULT GetContour(TextContour& contour) override;
  HRESULT Insert(const GlyphAttributes& attributes, const wchar_t* text) override;
  HRESULT Insert(const GlyphAttributes& attributes) override;
  HRESULT Insert(const unsigned char* block, unsigned int size) override;
  HRESULT Insert(void* context) override;
  HRESULT DeleteBackward() override;
  HRESULT DeleteForward() override;
  HRESULT MoveUp(signed char extend) override;
  HRESULT MoveDown(signed char extend) override;
  HRESULT MoveLeft(signed char extend) override;
  HRESULT MoveRight(signed char extend) override;
  HRESULT MoveLineBegin(signed char extend) override;
  HRESULT MoveLineEnd(signed char extend) override;
  HRESULT MoveTextBegin(signed char extend) override;
  HRESULT MoveTextEnd(signed char extend) override;
  HRESULT MoveTo(unsigned int position, signed char extend) override;
  HRESULT MoveTo(float x, float y, signed char extend) override;
  HRESULT SelectAll() override;
  HRESULT GetCaret(unsigned int& position) override;
  HRESULT GetCaret(Point& top, Point& bottom) override;
  HRESULT GetCaretAttributes(CaretAttributes& attributes) override;
  HRESULT SetHighlight(const Color& color) override;
  HRESULT DisableHighlight(signed char disable) override;
  HRESULT SetBorder(float size, const Color& color) override;
  HRESULT SetBorderUnit(signed char unit) override;
  unsigned int GetBorderUnit() override;
  HRESULT SetShadow(float degree, float offset, const Color& color) override;
  HRESULT SetTransform(const TransformMatrix4x4& matrix) override;
  HRESULT SetTransform(const TextMatrix& matrix) override;
  HRESULT GetTransform(TransformMatrix4x4& matrix) override;
  HRESULT GetTransform(TextMatrix& matrix) override;
  HRESULT SetFontName(const wchar_t* name) override;
  HRESULT SetFontSize(float size) override;
  HRESULT SetFontColor(const Color& color) override;
  HRESULT SetItalic(unsigned int value) override;
  HRESULT SetBold(unsigned int value) override;
  HRESULT SetUnderline(unsigned int value) override;
  HRESULT SetStrikethrough(unsigned int value) override;
  HRESULT SetAlignment(unsigned int value) override;
  HRESULT SetBreakmode(unsigned int value) override;
  HRESULT SetDirection(unsigned int value) override;
  HRESULT SetLinespace(float value) override;
  HRESULT Copy(void*& context) override;
  HRESULT Clone(void*& out) override;
  HRESULT Clone(void*& source, void*& out) override;
  HRESULT SetAttributes(const unsigned char* block, unsigned int size, void* context) override;
  HRESULT GetAttributes(unsigned char* block, unsigned int& size, void* context) override;
  HRESULT GetUsedFontNames(const wchar_t** names, unsigned int& count, void* context) override;
  HRESULT GetPlainText(std::wstring& text) override;
  HRESULT GetPlainText(void* context, std::wstring& text) override;
  unsigned int GetTextLength(void* context) override;
  unsigned int GetTextLength() override;
  bool HitTest(float x, float y) override;
  void* FindHitContext(float x, float y, void** contexts, unsigned int count) override;
  unsigned int HitTestBoundary(float x, float y, float tolerance) override;
  HRESULT RenderText(BufferData* buffer, int dx, int dy) override;
  HRESULT RenderText(BufferData* buffer, void** contexts, unsigned int count, int dx, int dy) override;
  HRESULT SetAutoHeight(signed char on) override;

  // The matrix helpers: a followed by b (row vectors: a · b), the inverse
  // (the identity for a zero determinant) and a point mapped through m.
  static TextMatrix Multiply(const TextMatrix& a, const TextMatrix& b);
  static TextMatrix Inverse(const TextMatrix& m);
  static Point Map(const TextMatrix& m, float x, float y);

 private:
  using Model = TextAttributesEditor;

  // The model behind a context pointer: null for a null pointer and for
  // one this editor did not make or has released.
  Model* FindContext(void* context) const;
  // Makes a new model and enters it in the set of contexts; null when it
  // cannot be had.
  Model* NewContext();

  // The scale and matrices for model m (unchanged when a size is not above
  // 0 or nothing changed; sets change bit 16 otherwise).
  void RecomputeMatrices(Model& m);
  // The matrices for the current context again, under its lock (after an
  // operation that recomputed them for another context).
  void RestoreCurrentMatrices();
  // Pushes m into the layout object and reads its glyph boxes and lines
  // back; runs when forced or when m's change mask is set. Forced with a
  // non-zero offset, C is moved by (-dx, -dy). Called with m's lock held.
  void LayoutContext(Model& m, bool force, int dx, int dy);

  // The corners of m's contour through C.
  HRESULT ContourOf(Model& m, TextContour& contour);
  // One glyph of the given attributes with another character (the name
  // interned); the model's insertion result.
  static HRESULT InsertGlyph(Model& m, const GlyphAttributes& attributes, wchar_t character);
  // A paragraph setting of the given kind on the current context.
  HRESULT SetParagraph(uint32_t kind, uint32_t value);
  // A new context that is a full copy of source, written to out.
  HRESULT CloneOf(Model& source, void*& out);

  // The glyph attribute setters' frame: the selection, the end glyph of an
  // empty text, or S_FALSE; then the auto height and change bits.
  template <class Set>
  HRESULT SetGlyphStyle(Set set);
  // A caret move's frame: S_OK when the caret moved, S_FALSE when not.
  template <class Move>
  HRESULT MoveCaret(Move move);
  // The box-style setters' frame on the current context.
  template <class Op>
  HRESULT OnCurrent(Op op);

  // Runs a slot's body under the entry guard: an allocation failure inside
  // it (the model keeps its invariants), or a container's length_error (a
  // size past what it can hold), answers E_OUTOFMEMORY, anything else
  // E_FAIL, so no exception leaves a slot. Nothing is logged.
  template <class Body>
  static HRESULT Guarded(Body body) noexcept {
    return vxplatform::GuardCall(vxplatform::GuardAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, body,
                                 [](const std::exception* thrown, HRESULT answer) noexcept {
                                   return dynamic_cast<const std::length_error*>(thrown) ? E_OUTOFMEMORY : answer;
                                 });
  }

  // Rendering (TextEditorGeometry.cpp): lays m out forced at the offset
  // under its lock, releases the lock and draws it into the buffer, which
  // is left premultiplied unless straighten is set.
  HRESULT RenderContext(Model& m, const BufferData& buffer, int dx, int dy, bool straighten);

  uint32_t m_nInstance;
  Text* m_pText;
  std::recursive_mutex* m_pBusy;
  Model* m_pCurrent = nullptr;
  std::set<Model*> m_Contexts;
  float m_fImageWidth = 0.0f;
  float m_fImageHeight = 0.0f;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  TextMatrix m_ToImage;
  TextMatrix m_ToModel;
  TextMatrix m_TextToImage;
  TextMatrix m_ImageToText;
  bool m_bHighlight = true;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
