/* The records scripts build and read: SV_Rect and the FR_ records the agent
 * and the engine exchange. Members are read and written through flat
 * get/set functions; records held inside another are viewed in place, and
 * the views are cleared when their record is destroyed.
 * Record bools reach scripts as True/False (the agent's results are ints). */

/* Text arrays: a get gives a `_TCHAR *` viewing the array; a set copies from
 * such a pointer up to its first NUL, at most the array's size, and zeroes
 * the rest (a shorter source is never read past its terminator). */
%{
typedef char _TCHAR;
typedef const char* LPCTSTR;
%}
struct _TCHAR;
typedef _TCHAR _TCHAR_SV;
struct LPCTSTR;
typedef LPCTSTR LPCTSTR_SV;
%typemap(out, noblock=1) _TCHAR_SV [ANY] {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor(_TCHAR *), 0);
}
%typemap(in, noblock=1) _TCHAR_SV [ANY] (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(_TCHAR *), 0);
  if (!SWIG_IsOK(res)) SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  $1 = reinterpret_cast<_TCHAR_SV*>(argp);
}
%typemap(memberin, noblock=1) _TCHAR_SV [ANY] {
  if (!arg1) {
    /* No record: nothing changes. */
  } else if ($input) {
    size_t nCopied = 0;
    for (; nCopied < $1_dim0 && $input[nCopied]; ++nCopied) $1[nCopied] = $input[nCopied];
    for (; nCopied < $1_dim0; ++nCopied) $1[nCopied] = 0;
  } else {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '" "$name" "' of type '" "$1_type" "'");
  }
}

/* A group's guesses are set from another group's guesses: five items are
 * copied only from a view of a record's guess array (such views own
 * nothing); a lone FR_GuessItem, which holds one item, is refused. */
%typemap(in, noblock=1) FR_GuessItem guess[5] (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(FR_GuessItem *), 0);
  if (!SWIG_IsOK(res)) SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  if (argp) {
    SwigPyObject* pItem = SWIG_Python_GetSwigThis($input);
    if (!pItem || (pItem->own & SWIG_POINTER_OWN)) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
  $1 = reinterpret_cast<FR_GuessItem*>(argp);
}
%typemap(memberin, noblock=1) FR_GuessItem guess[5] {
  if (!arg1) {
    /* No record: nothing changes. */
  } else if ($input) {
    std::memmove($1, $input, sizeof(FR_GuessItem) * 5);
  } else {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '" "$name" "' of type '" "$1_type" "'");
  }
}

/* The pack's path pointer crosses as an `LPCTSTR *` object holding a copy
 * of the pointer (the text stays the engine's); a set takes the pointer
 * value from such an object and copies no text. */
%typemap(out, noblock=1) LPCTSTR_SV* szFilePath {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr(new LPCTSTR_SV(*$1)), $descriptor(LPCTSTR *), SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
/* The copies have no class; a destroy function of their own frees them
 * when their object goes. */
%init %{
  if (!VxOrlinFreeCopiesOf<LPCTSTR_SV>(SWIGTYPE_p_LPCTSTR, "delete_LPCTSTR")) return NULL;
%}
%typemap(in, noblock=1) LPCTSTR_SV* szFilePath (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(LPCTSTR *), 0);
  if (!SWIG_IsOK(res)) SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "LPCTSTR_SV" "'");
  if (!argp) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "LPCTSTR_SV" "'");
  $1 = reinterpret_cast<LPCTSTR_SV*>(argp);
}
%typemap(memberin) LPCTSTR_SV szFilePath "if (arg1) $1 = *$input;";

/* Views into a record (its text arrays, the records held inside it, the
 * guesses) are cleared when the record is destroyed (swig/HandedOut.i):
 * a later call on one is refused and never reads the freed record. */
%vx_handed_out(_TCHAR_SV [ANY], SV_Rect* org_rect, SV_Rect* roi_rect, FR_Date* photo_time,
               FR_GuessItem guess[5])

/* Records held inside another refuse None and stay unchanged. */
%typemap(check, noblock=1) SV_Rect* org_rect, SV_Rect* roi_rect, FR_Date* photo_time {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}

/* Record bools read as True/False. */
%typemap(out) bool "$result = PyBool_FromLong($1 ? 1 : 0);";

/* Only the twelve records of the engine's header are wrapped: its
 * interfaces, constants and identifiers are not (the module declares its
 * constants and "cvar" itself). */
%rename("$ignore", %$isclass) "";
%rename("$ignore", %$isenumitem) "";
%rename("%s") SV_Rect;
%rename("%s") FR_AnalysisPack;
%rename("%s") FR_AnalysisFile;
%rename("%s") FR_Status;
%rename("%s") FR_Date;
%rename("%s") FR_FaceInfo;
%rename("%s") FR_PersonData;
%rename("%s") FR_GuessItem;
%rename("%s") FR_GroupInfo;
%rename("%s") FR_SearchOption;
%rename("%s") FR_SearchItem;
%rename("%s") FR_GroupRecvParam;
%rename("%s") FR_EmbedDataAccessMode;
%ignore CLSID_FaceRecog;
%ignore IID_IFaceRecog;
%ignore IID_IFaceRecogEx;
%ignore DateCode;
%ignore SV_String;
%ignore SV_String::operator=;

/* One binding for the date's two forms, so a refused value names its
 * argument; the module's gate refuses one or two arguments. */
%feature("compactdefaultargs") FR_Date::FR_Date;
/* Comparisons raise on a bad second record rather than answering
 * NotImplemented. */
%feature("python:maybecall", "0") FR_GroupInfo::__lt__;
%feature("python:maybecall", "0") FR_GroupInfo::__gt__;
%feature("python:maybecall", "0") FR_SearchItem::__eq__;
%feature("python:maybecall", "0") FR_SearchItem::__lt__;
%feature("python:maybecall", "0") FR_SearchItem::__gt__;
/* The header's 32-bit ints are C ints; messages name them "int". */
#define int32_t int

/* Script-side defaults: dates start unknown (-1), photos upright
 * (orientation 1), faces with no person (0). */
%extend FR_Date {
  FR_Date(int year = -1, int month = -1, int day = -1) { return new FR_Date{year, month, day}; }
  void Set(int year, int month, int day) {
    $self->nYear = year;
    $self->nMonth = month;
    $self->nDay = day;
  }
}
%extend FR_AnalysisPack {
  FR_AnalysisPack() {
    FR_AnalysisPack* pPack = new FR_AnalysisPack();
    pPack->nOrientation = 1;
    return pPack;
  }
}
%extend FR_FaceInfo {
  FR_FaceInfo() {
    FR_FaceInfo* pFace = new FR_FaceInfo();
    pFace->person_id = 0;
    return pFace;
  }
}
%extend FR_SearchItem {
  FR_SearchItem() {
    FR_SearchItem* pItem = new FR_SearchItem();
    pItem->photo_time = FR_Date{-1, -1, -1};
    return pItem;
  }
  /* Sorted with these, results come nearest first. */
  PyObject* __eq__(const FR_SearchItem& other) const {
    return PyBool_FromLong(std::strcmp($self->szPhoto, other.szPhoto) == 0);
  }
  PyObject* __lt__(const FR_SearchItem& other) const {
    return PyBool_FromLong(!($self->similarity_distance >= other.similarity_distance));
  }
  PyObject* __gt__(const FR_SearchItem& other) const {
    return PyBool_FromLong($self->similarity_distance > other.similarity_distance);
  }
}
/* Groups sort with the highest best-guess score first. */
%extend FR_GroupInfo {
  PyObject* __lt__(const FR_GroupInfo& other) const {
    return PyBool_FromLong($self->guess[0].score > other.guess[0].score);
  }
  PyObject* __gt__(const FR_GroupInfo& other) const {
    return PyBool_FromLong($self->guess[0].score < other.guess[0].score);
  }
}
/* Widths and heights in 32-bit arithmetic (wrapping, never undefined). */
%extend SV_Rect {
  int GetWidth() const { return static_cast<int32_t>(static_cast<uint32_t>($self->right) - static_cast<uint32_t>($self->left)); }
  int GetHeight() const { return static_cast<int32_t>(static_cast<uint32_t>($self->bottom) - static_cast<uint32_t>($self->top)); }
}

%{
#include <cstring>
%}
%include "face/include/FaceRecog.h"

#undef int32_t

/* The agent's own bools are results 0 and 1. */
%typemap(out) bool "$result = PyLong_FromLong($1 ? 1 : 0);";

%rename("%s", %$isclass) "";
%rename("%s", %$isenumitem) "";
