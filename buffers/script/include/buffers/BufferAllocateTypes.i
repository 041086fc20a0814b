/* The buffer allocation types as module constants. BufferScript.i puts them
 * where it is included; a module that lists them after its own constants
 * defines VX_BUFFERSCRIPT_CONSTANTS_LATER before including BufferScript.i
 * and includes this file where they belong. */
%include "buffers/BufferAllocateType.h"
