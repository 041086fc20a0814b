/* _PyBufferBridge: one class whose objects keep the allocator plug-in
 * loaded for as long as they live. */
%include "project.i"

%{
#include "PyBufferBridge.h"
%}

%include "PyBufferBridge.h"
