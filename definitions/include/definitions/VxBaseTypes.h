// Scalar types that the shared records are declared with.
//
// BOOL, INT, UINT32, LONGLONG and RECT are hidden from the interface
// generator on purpose: scripts see them as opaque values (a reader hands out
// an owned copy, a writer takes such a copy), which is how the records have
// always crossed to scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

// The shared definitions module (VX_OWN_TYPE_NAMES) hides what BYTE, WORD
// and WCHAR are made of from the interface generator, so that their pointers
// are registered under these names ("_p_BYTE", "_p_WORD", "_p_WCHAR") rather
// than under the built-in types'; other modules see through them.
#if !defined(SWIG) || !defined(VX_OWN_TYPE_NAMES)
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef wchar_t WCHAR;   // 32 bits on this platform
#endif
typedef WORD PIXEL;      // one 16-bit colour channel value

// An OpenCL memory object; the same declaration as the OpenCL headers', so
// either may come first.
typedef struct _cl_mem* cl_mem;

#ifndef SWIG
typedef signed char BOOL;   // one byte used as a flag
typedef int32_t INT;
typedef uint32_t UINT32;
typedef int64_t LONGLONG;

// A region: left, top, right, bottom in pixels; right and bottom exclusive.
#include "platform/VxRect.h"

#ifndef MAX_PATH
#define MAX_PATH 1024   // wide characters of a path field
#endif
#endif

#ifndef SWIG
static_assert(sizeof(BOOL) == 1 && sizeof(WCHAR) == 4 && sizeof(PIXEL) == 2,
              "the shared records rely on these widths");
static_assert(sizeof(RECT) == 32, "RECT holds four 64-bit values");
static_assert(MAX_PATH == 1024, "the path fields of the shared records hold 1024 characters");
#endif
