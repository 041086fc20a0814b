// The text layout of the engine's one text layer: attributed ranges of the
// displayed text, its area, border, shadow and transform, drawn into BGRA
// pixels. Packed colours hold blue in bits 16 to 23, green in 8 to 15, red
// in 0 to 7 and alpha in 24 to 31.
#pragma once

#include <cstdint>
#include <string>

#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/tools/MaskTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class Text {
 public:
  Text(uint32_t instance, CBlendTool* blend, CMaskTool* mask);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void set_alignment(int first, int count, int alignment);
  void set_breakmode(int first, int count, int mode);
  void set_direction(int first, int count, int direction);
  void set_linespace(int first, int count, float spacing);
  void set_fgcolor(int first, int count, uint32_t color);
  void set_bgcolor(int first, int count, uint32_t color);
  void set_underline(int first, int count, int on);
  void set_strikethrough(int first, int count, int on);
  // first and count both 0: the whole text.
  void set_font_attr(int first, int count, const wchar_t* family, float size, unsigned italic, unsigned bold);
  void set_disptext(const std::wstring& text);
  void set_text_area_size(float width, float height);
  void set_border_unit(bool on);
  void set_border(float width, uint32_t color);
  void set_shadow(float opacity, float dx, float dy, uint32_t color);
  void set_matrix_4x4(const float* matrix);
  void get_matrix_4x4(float* matrix);
  unsigned hit_test(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight);
  bool hit_test_text_range(int first, int count, float& outX, float& outY, float& outWidth, float& outHeight);
  // S_OK, S_FALSE or E_FAIL.
  HRESULT draw(unsigned char* pixels, int width, int height);

 private:
  uint32_t m_nInstance;
  CBlendTool* m_pBlendTool;
  CMaskTool* m_pMaskTool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
