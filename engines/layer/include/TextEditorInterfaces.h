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
// (m11, m12, m21, m22, dx, dy). Arithmetic in single precision, in the
// order written (built without contraction where it is instantiated).
struct TransformMatrix4x4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  void ResetToIdentity() {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  // out = the inverse: every element read first, the cofactors, the
  // determinant along row 0, then the adjugate times 1 / det. A zero or NaN
  // determinant gives the identity. `out` may be this record.
  void GetInverse(TransformMatrix4x4& out) {
    float a[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i];
    float cof[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float minor[9];
        int k = 0;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j)
            if (i != r && j != c) minor[k++] = a[4 * i + j];
        const float det3 = (minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                            minor[1] * (minor[3] * minor[8] - minor[5] * minor[6])) +
                           minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
        cof[4 * r + c] = ((r + c) % 2) ? -det3 : det3;
      }
    const float det = ((a[0] * cof[0] + a[1] * cof[1]) + a[2] * cof[2]) + a[3] * cof[3];
    if (det == 0.0f || det != det) {
      out.ResetToIdentity();
      return;
    }
    const float inv = 1.0f / det;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out.m[4 * i + j] = cof[4 * j + i] * inv;
  }
  // The 16 elements, in order, into `dst`.
  void AssignTo(float dst[4 * 4]) {
    for (int i = 0; i < 16; ++i) dst[i] = m[i];
  }
  float* m11() { return &m[0]; }
  const float* m11() const { return &m[0]; }
  float* m12() { return &m[1]; }
  const float* m12() const { return &m[1]; }
  float* m21() { return &m[4]; }
  const float* m21() const { return &m[4]; }
  float* m22() { return &m[5]; }
  const float* m22() const { return &m[5]; }
  float* dx() { return &m[12]; }
  const float* dx() const { return &m[12]; }
  float* dy() { return &m[13]; }
  const float* dy() const { return &m[13]; }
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
