// The text editor's caret geometry, hit tests, caret move by point and
// rendering. The slots of this file:
//   27  MoveTo(x, y, extend)      caret to the position under an image point
//   30  GetCaret(top, bottom)     the caret's ends in image pixels
//   63  HitTest(x, y)             the point on a laid-out line
//   64  FindHitContext            the first context of an array under a point
//   65  HitTestBoundary           boundary codes of a point against the box
//   66  RenderText(buffer, dx, dy)            the current context
//   67  RenderText(buffer, contexts, n, dx, dy) several, the first on top
// and the helper RenderContext.
#include "layer/text/TextEditor.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

HRESULT CTextEditor::MoveTo(float, float, signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::GetCaret(Point&, Point&) { return E_NOTIMPL; }
bool CTextEditor::HitTest(float, float) { return false; }
void* CTextEditor::FindHitContext(float, float, void**, unsigned int) { return nullptr; }
unsigned int CTextEditor::HitTestBoundary(float, float, float) { return 0; }
HRESULT CTextEditor::RenderText(BufferData*, int, int) { return E_NOTIMPL; }
HRESULT CTextEditor::RenderText(BufferData*, void**, unsigned int, int, int) { return E_NOTIMPL; }

HRESULT CTextEditor::RenderContext(Model&, const BufferData&, int, int) { return E_NOTIMPL; }

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
