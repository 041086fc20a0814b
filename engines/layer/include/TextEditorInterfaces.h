// The text editor's interfaces as the layer module calls them: ITextEditor
// with its 68 operations and ITextEditor2 adding one, in the order of their
// virtual table (overloads where they stand), then ITextEditor2's virtual
// destructor. A context crosses the interface as an untyped pointer to one
// of the editor's text models. Every operation returns a result code unless
// said otherwise; sizes and points are in image pixels.
#pragma once

#include <cstdint>
#include <string>

#include "layer/include/DorvikTypes.h"
#include "layer/include/TextAttributes.h"
#include "platform/VxResult.h"

namespace Dorvik {

struct _Point {
  float x = 0;
  float y = 0;
};

// The text box's corners in image pixels: top-left, top-right,
// bottom-right, bottom-left.
struct TextContour {
  _Point Corner[4];
};

// Sixteen floats, row-major; the 2-D part is elements 0, 1, 4, 5, 12, 13
// (m11, m12, m21, m22, dx, dy).
struct TransformMatrix4x4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

static_assert(sizeof(_Point) == 8, "_Point layout");
static_assert(sizeof(TextContour) == 32, "TextContour layout");
static_assert(sizeof(TransformMatrix4x4) == 64, "TransformMatrix4x4 layout");

}  // namespace Dorvik

// The interfaces themselves are the module's native code's only; its
// interface generator reads the records above.
#ifndef SWIG
class ITextEditor {
 public:
  // Contexts (slots 0 to 3).
  virtual HRESULT CreateContext(void*& context) = 0;
  virtual HRESULT SetContext(void* context) = 0;
  virtual HRESULT ReleaseContext(void* context) = 0;
  virtual void* GetCurrentContext() = 0;
  // Sizes (4 to 11).
  virtual HRESULT SetOriginalImageSize(float width, float height) = 0;
  virtual HRESULT SetImageSize(float width, float height) = 0;
  virtual HRESULT SetAreaSize(float width, float height) = 0;
  virtual HRESULT GetAreaSize(float& width, float& height) = 0;
  virtual HRESULT SetContourExtension(float extension) = 0;
  virtual HRESULT GetContourExtension(float& extension) = 0;
  virtual HRESULT GetContour(void* context, Dorvik::TextContour& contour) = 0;
  virtual HRESULT GetContour(Dorvik::TextContour& contour) = 0;
  // Editing (12 to 17).
  virtual HRESULT Insert(const Dorvik::GlyphAttributes& attributes, const wchar_t* text) = 0;
  virtual HRESULT Insert(const Dorvik::GlyphAttributes& attributes) = 0;
  virtual HRESULT Insert(const unsigned char* block, unsigned int size) = 0;
  virtual HRESULT Insert(void* context) = 0;
  virtual HRESULT DeleteBackward() = 0;
  virtual HRESULT DeleteForward() = 0;
  // Caret (18 to 31).
  virtual HRESULT MoveUp(signed char extend) = 0;
  virtual HRESULT MoveDown(signed char extend) = 0;
  virtual HRESULT MoveLeft(signed char extend) = 0;
  virtual HRESULT MoveRight(signed char extend) = 0;
  virtual HRESULT MoveLineBegin(signed char extend) = 0;
  virtual HRESULT MoveLineEnd(signed char extend) = 0;
  virtual HRESULT MoveTextBegin(signed char extend) = 0;
  virtual HRESULT MoveTextEnd(signed char extend) = 0;
  virtual HRESULT MoveTo(unsigned int position, signed char extend) = 0;
  virtual HRESULT MoveTo(float x, float y, signed char extend) = 0;
  virtual HRESULT SelectAll() = 0;
  virtual HRESULT GetCaret(unsigned int& position) = 0;
  virtual HRESULT GetCaret(Dorvik::Point& top, Dorvik::Point& bottom) = 0;
  virtual HRESULT GetCaretAttributes(Dorvik::CaretAttributes& attributes) = 0;
  // Box styles and transform (32 to 41).
  virtual HRESULT SetHighlight(const Dorvik::Color& color) = 0;
  virtual HRESULT DisableHighlight(signed char disable) = 0;
  virtual HRESULT SetBorder(float size, const Dorvik::Color& color) = 0;
  virtual HRESULT SetBorderUnit(signed char unit) = 0;
  virtual unsigned int GetBorderUnit() = 0;
  virtual HRESULT SetShadow(float degree, float offset, const Dorvik::Color& color) = 0;
  virtual HRESULT SetTransform(const Dorvik::TransformMatrix4x4& matrix) = 0;
  virtual HRESULT SetTransform(const Dorvik::TextMatrix& matrix) = 0;
  virtual HRESULT GetTransform(Dorvik::TransformMatrix4x4& matrix) = 0;
  virtual HRESULT GetTransform(Dorvik::TextMatrix& matrix) = 0;
  // Glyph and paragraph styles (42 to 52).
  virtual HRESULT SetFontName(const wchar_t* name) = 0;
  virtual HRESULT SetFontSize(float size) = 0;
  virtual HRESULT SetFontColor(const Dorvik::Color& color) = 0;
  virtual HRESULT SetItalic(unsigned int value) = 0;
  virtual HRESULT SetBold(unsigned int value) = 0;
  virtual HRESULT SetUnderline(unsigned int value) = 0;
  virtual HRESULT SetStrikethrough(unsigned int value) = 0;
  virtual HRESULT SetAlignment(unsigned int value) = 0;
  virtual HRESULT SetBreakmode(unsigned int value) = 0;
  virtual HRESULT SetDirection(unsigned int value) = 0;
  virtual HRESULT SetLinespace(float value) = 0;
  // Copies, stored blocks and text (53 to 62).
  virtual HRESULT Copy(void*& context) = 0;
  virtual HRESULT Clone(void*& out) = 0;
  virtual HRESULT Clone(void*& source, void*& out) = 0;
  virtual HRESULT SetAttributes(const unsigned char* block, unsigned int size, void* context) = 0;
  virtual HRESULT GetAttributes(unsigned char* block, unsigned int& size, void* context) = 0;
  virtual HRESULT GetUsedFontNames(const wchar_t** names, unsigned int& count, void* context) = 0;
  virtual HRESULT GetPlainText(std::wstring& text) = 0;
  virtual HRESULT GetPlainText(void* context, std::wstring& text) = 0;
  virtual unsigned int GetTextLength(void* context) = 0;
  virtual unsigned int GetTextLength() = 0;
  // Hit tests and rendering (63 to 67).
  virtual bool HitTest(float x, float y) = 0;
  virtual void* FindHitContext(float x, float y, void** contexts, unsigned int count) = 0;
  virtual unsigned int HitTestBoundary(float x, float y, float tolerance) = 0;
  virtual HRESULT RenderText(Dorvik::BufferData* buffer, int dx, int dy) = 0;
  virtual HRESULT RenderText(Dorvik::BufferData* buffer, void** contexts, unsigned int count, int dx, int dy) = 0;
};

class ITextEditor2 : public ITextEditor {
 public:
  // Slot 68.
  virtual HRESULT SetAutoHeight(signed char on) = 0;
  virtual ~ITextEditor2() = default;
};
#endif  // SWIG
