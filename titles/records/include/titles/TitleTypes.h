// The declared types of the title records and interfaces: their widths, the
// opaque handle types and the enumerations the title
// modules publish as integers.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"  // HRESULT, S_OK, E_FAIL, E_NOTIMPL, E_POINTER

typedef int8_t BOOL;
typedef uint8_t BYTE;
typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t uint;
typedef int64_t LONG;
typedef uint64_t DWORD;
typedef uint64_t COLORREF;
typedef float FLOAT;
typedef double DOUBLE;
typedef char TCHAR;
typedef char CHAR;
typedef wchar_t WCHAR;

typedef BYTE* PBYTE;
typedef INT* PINT;
typedef DWORD* PDWORD;
typedef FLOAT* PFLOAT;
typedef CHAR* PCHAR;
typedef void* PVOID;
typedef void* HWND;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;

typedef struct tagRECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
} RECT, *LPRECT;

/* Which eye a stereo title is drawn for; the scripts pass it opaquely. */
typedef int32_t S3DViewerDisType;

#define LF_FACESIZE 64
#define MAX_PATH 1024
#define _MAX_PATH 1024

#include "titles/TitleEnums.h"

/* The path lists' callbacks. */
typedef long (*EnumPathProcA)(PCHAR, LPCSTR, LPCSTR, PCHAR);
typedef long (*EnumPathProcW)(PCHAR, LPCWSTR, LPCWSTR, PCHAR);
typedef long (*EnumPathProcExtA)(PCHAR, LPCSTR, LPCSTR, PCHAR, enum _TitleEffectSuitableType);
typedef long (*EnumPathProcExtW)(PCHAR, LPCWSTR, LPCWSTR, PCHAR, enum _TitleEffectSuitableType);

namespace Jex_ImageUtility {
struct FPoint;
}
