// The checks that open most retouch core functions: a failed check writes
// one "[Assert]" line through DebugMsg and leaves the function with the
// matching result. The argument's own spelling names it in the line.
#pragma once

#include "imaging/common/RetouchDebug.h"

#define _ChkPtrRtn_(p)                                             \
  do {                                                             \
    if (!(p)) {                                                    \
      DebugMsg("[Assert][_ChkPtrRtn_] " #p " is nullptr!");        \
      return E_POINTER;                                            \
    }                                                              \
  } while (0)

#define _ChkPtrRtnVoid_(p)                                         \
  do {                                                             \
    if (!(p)) {                                                    \
      DebugMsg("[Assert][_ChkPtrRtnVoid_] " #p " is nullptr!");    \
      return;                                                      \
    }                                                              \
  } while (0)

#define _ChkPtrRtnBOOL_(p)                                         \
  do {                                                             \
    if (!(p)) {                                                    \
      DebugMsg("[Assert][_ChkPtrRtnBOOL_] " #p " is nullptr!");    \
      return false;                                                \
    }                                                              \
  } while (0)

#define _ChkPtrRtnEx_(p, ret)                                      \
  do {                                                             \
    if (!(p)) {                                                    \
      DebugMsg("[Assert][_ChkPtrRtnEx_] " #p " is nullptr!");      \
      return (ret);                                                \
    }                                                              \
  } while (0)

#define _ChkPtrRtnNoMemory_(p)                                     \
  do {                                                             \
    if (!(p)) {                                                    \
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] " #p " is nullptr!"); \
      return E_OUTOFMEMORY;                                        \
    }                                                              \
  } while (0)

// A pointer check that only logs (constructors and other void paths that go
// on with a null member).
#define _ChkPtrLogVoid_(p)                                         \
  do {                                                             \
    if (!(p)) DebugMsg("[Assert][_ChkPtrRtnVoid_] " #p " is nullptr!"); \
  } while (0)

// Runs a call that gives a result code; a failure is logged with the call's
// text and returned.
#define _ChkHrRtn_(call)                                           \
  do {                                                             \
    const HRESULT _hr_ = (call);                                   \
    if (_hr_ < 0) {                                                \
      DebugMsg("[Assert] " #call " , Error! hr=%x", static_cast<unsigned>(_hr_)); \
      return _hr_;                                                 \
    }                                                              \
  } while (0)

// The same, the failure logged with the call's text as its caller spells it
// (a call made through another object than the one the text names).
#define _ChkHrRtnAs_(call, text)                                   \
  do {                                                             \
    const HRESULT _hr_ = (call);                                   \
    if (_hr_ < 0) {                                                \
      DebugMsg("[Assert] " text " , Error! hr=%x", static_cast<unsigned>(_hr_)); \
      return _hr_;                                                 \
    }                                                              \
  } while (0)

// The same for a failure that is logged and not returned.
#define _ChkHrNoRtn_(call)                                         \
  do {                                                             \
    const HRESULT _hr_ = (call);                                   \
    if (_hr_ < 0)                                                  \
      DebugMsg("[Assert] " #call " , Error! (No return) hr=%x", static_cast<unsigned>(_hr_)); \
  } while (0)
