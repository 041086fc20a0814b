/* _PyLevelCache: files of encoded levels, each followed by its 32-byte tag,
 * with the whole buffer script interface. */
%include "project.i"
%include "buffers/BufferScript.i"
%include "buffers/TLSErrorCode.i"

%{
#include "PyLevelCache.h"
%}

%rename(CacheSegment) tagCacheSegment;
%nodefaultctor tagCacheSegment;
%include "PyLevelCache.h"
