// The text editor of the engine's text layer, over the engine's text
// layout; the engine hands out its address for the text-editor interface.
#pragma once

#include <cstdint>

#include "layer/text/Text.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTextEditor {
 public:
  CTextEditor(uint32_t instance, Text* text);
  ~CTextEditor();
  CTextEditor(const CTextEditor&) = delete;
  CTextEditor& operator=(const CTextEditor&) = delete;

 private:
  uint32_t m_nInstance;
  Text* m_pText;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
