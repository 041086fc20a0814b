/* _PyEditToolkit: the edit tools for scripts. One object, PyEditToolkit,
 * derives from every tool, and each tool derives virtually from the loaders
 * of the plug-ins it uses, so a PyEditToolkit object is accepted wherever a
 * tool or a loader is expected and all its tools share one loader of each.
 * Functions are flat: "Class_" + method name, the object first.
 *
 * Ownership as scripts see it: new_X gives an owning object; handles,
 * instances and the allocator come back as pointer objects that own nothing
 * (None for null). The module registers no constants and loads nothing when
 * it is imported. */
%include "EditToolConventions.i"

%{
#include "edittool/PyEditToolkit.h"
%}

class IBufferAllocator;
class CQELImageBuffer;

%include "edittool/Loaders.h"
%include "edittool/CAFWrapper.h"
%include "edittool/MHDR.h"
%include "edittool/FaceSwapWrapper.h"
%include "edittool/PanoramaWrapper.h"
%include "edittool/SkinBeautifyWrapper.h"
%include "edittool/BurstShotWrapper.h"
%include "edittool/CinemaGraphWrapper.h"
%include "edittool/CloneWrapper.h"
%include "edittool/PyEditToolkit.h"
