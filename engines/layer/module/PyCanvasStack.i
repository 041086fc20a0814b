/* _PyCanvasStack: the layer engine for scripts. One object, PyCanvasStack,
 * whose methods are flat functions "PyCanvasStack_" + name taking the object
 * first.
 *
 * Ownership as scripts see it: new_PyCanvasStack gives an owning object;
 * GetEmptyLayer's buffer is a non-owning 'CQELImageBuffer *' whose one
 * reference the script holds and gives back through the buffer script
 * interface (IImageBuffer_Release of the pixel modules). Buffers are the
 * shared CQELImageBuffer of every module (one type table). */
%include "project.i"
%include "CanvasTypemaps.i"

%{
#include "PyCanvasStack.h"
%}

/* Image buffers cross as the shared type, None as a null buffer. */
class CQELImageBuffer;

/* The engine's records, by address. */
namespace Dorvik {
struct BufferData;
struct MergeParam;
struct SelectionParam;
}

/* One binding for a defaulted last argument, so a refused value names its
 * declared argument; the count gate below names both forms. */
%feature("compactdefaultargs") PyCanvasStack::GetEmptyLayer;

%include "PyCanvasStack.h"

%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxCanvasForms[] = {
  {"PyCanvasStack_GetEmptyLayer", VxArgCountRange(4, 5),
   "    GetEmptyLayer(int,int,int,bool)\n    GetEmptyLayer(int,int,int)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxCanvasForms)) return NULL;
%}
