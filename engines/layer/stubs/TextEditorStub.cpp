// Stand-in text editor: records its making and unmaking.
#include "layer/stubs/StubLog.h"
#include "layer/text/TextEditor.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

CTextEditor::CTextEditor(uint32_t instance, Text* text) : m_nInstance(instance), m_pText(text) {
  StubRecord("TextEditor", "ctor", instance, text);
}
CTextEditor::~CTextEditor() { StubRecord("TextEditor", "dtor"); }

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
