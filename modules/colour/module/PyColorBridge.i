/* _PyColorBridge: colour management for scripts. PyColorManager keeps
 * colour profiles by index (from the main display or a dictionary) and
 * converts image buffers, regions and single values to a stored profile
 * through the colour manager library; mapObj is the dictionary sorted by
 * value type that the profile reader uses.
 *
 * Ownership as scripts see it: new_PyColorManager and new_mapObj give
 * owning objects; a buffer from ApplyColorTransformROI holds one reference
 * for the script, ended with IImageBuffer_Release; dictionaries and lists
 * are new objects; mapObj's mapString and mapWString read as the member
 * maps themselves (cleared when the mapObj goes), the other three as
 * copies, and every setter copies. */
%include "project.i"
%include "buffers/BufferScript.i"
%include "StdContainers.i"

%{
#include <cstring>

#include "PyColorManager.h"

/* Uninitialize frees the profiles and the colour library's state that
 * other threads' conversions use: it waits for them. */
#undef VX_SELF_END
#define VX_SELF_END(name) VxSelfNameIs(name, "PyColorManager_Uninitialize")
%}

/* The list's first and last value, and the value erased at a position,
 * where there is none (an empty list, the end): IndexError with the text a
 * list gives for the same request. Iterators: swig/StdContainers.i. */
%exception std::vector<double>::front {
  if (arg1->empty()) SWIG_exception_fail(SWIG_IndexError, "list index out of range");
  $action
}
%exception std::vector<double>::back {
  if (arg1->empty()) SWIG_exception_fail(SWIG_IndexError, "list index out of range");
  $action
}
%vx_script_container(vectorDouble, "list assignment index out of range", std::vector<double>)
%vx_script_container(mapStringString, "map index out of range", std::map<std::string, std::string>)
%vx_script_container(mapStringWString, "map index out of range", std::map<std::string, std::wstring>)
%vx_script_container(mapStringFloat, "map index out of range", std::map<std::string, float>)
%vx_script_container(mapStringInt, "map index out of range", std::map<std::string, int>)
%vx_script_container(mapStringLstDouble, "map index out of range", std::map<std::string, std::vector<double> >)

/* Read as copies, replaced by copies. */
%naturalvar mapObj::mapFloat;
%naturalvar mapObj::mapInt;
%naturalvar mapObj::mapLstDouble;

/* The two text maps are read as the members themselves and replaced by a
 * copy of the map given: None (or a deleted map) is no map to copy, refused
 * as the other three setters refuse it. */
%typemap(check) std::map<std::string, std::string>* mapString, std::map<std::string, std::wstring>* mapWString {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}

/* The two text maps as read are cleared when their mapObj is destroyed
 * (swig/HandedOut.i): a later call on one is refused as a deleted object. */
%vx_handed_out(std::map<std::string, std::string>* mapString, std::map<std::string, std::wstring>* mapWString)

/* Dictionaries pass through; results built here are returned as they are,
 * None for none. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

%include "PyColorManager.h"

%constant int MONITOR_PROFILE = 0;
%constant int PY_CHANNEL_ORDER_ARGB = 0;
%constant int PY_CHANNEL_ORDER_UNKNOWN = 1;
%constant int PY_BIT_RGB_8BIT = 4;
%constant int PY_BIT_RGB_16BIT = 8;
%constant int PY_COLOR_SPACE_Custom = 0;
%constant int PY_COLOR_SPACE_sRGB = 1;
%constant int PY_COLOR_SPACE_ProPhotoRGB = 2;
%constant int PY_COLOR_SPACE_AdobeRGB = 3;
%constant int PY_COLOR_SPACE_AppleRGB = 4;
%constant int PY_COLOR_SPACE_CIERGB = 5;
%constant int PY_COLOR_SPACE_SMPTERGB = 6;
%constant int PY_COLOR_SPACE_WideGamutRGB = 7;
%constant int PY_GAMMA_TYPE_FLOAT = 0;
%constant int PY_GAMMA_TYPE_ARRAY = 1;
%constant int PY_ICM_INTENT_GRAPHIC = 0;
%constant int PY_ICM_INTENT_PICTURE = 1;
%constant int PY_ICM_INTENT_PROOF = 2;
%constant int PY_ICM_INTENT_MATCH = 3;
%constant const char* PY_CONTEXT_FIELD_ORDERTYPE = "nOrderType";
%constant const char* PY_CONTEXT_FIELD_INTENT = "nIntent";
%constant const char* PY_CONTEXT_FIELD_IS_GAMMA = "bGamma";
%constant const char* PY_CONTEXT_FIELD_GAMMATYPE = "nGammaDataType";
%constant const char* PY_CONTEXT_FIELD_DOUBLE_GAMMA_R = "fGammaR";
%constant const char* PY_CONTEXT_FIELD_DOUBLE_GAMMA_G = "fGammaG";
%constant const char* PY_CONTEXT_FIELD_DOUBLE_GAMMA_B = "fGammaB";
%constant const char* PY_CONTEXT_FIELD_LIST_GAMMA_R = "lstGammaR";
%constant const char* PY_CONTEXT_FIELD_LIST_GAMMA_G = "lstGammaG";
%constant const char* PY_CONTEXT_FIELD_LIST_GAMMA_B = "lstGammaB";
%constant const char* PY_CONTEXT_FIELD_COLOR_SPACE_TYPE = "nColorSpaceType";
%constant const char* PY_CONTEXT_FIELD_COLOR_MATRIX = "lstColorSpaceMAT";
%constant const char* PY_CONTEXT_FIELD_COLOR_WHITEPT = "lstWhitePoints";
