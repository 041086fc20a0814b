/* The module's vocabulary and its geometry, colour, buffer and switch
 * records: the integer constants in their registration order, the
 * read-only hit positions of `cvar`, and Rect, RectF, Point, _Point, Color,
 * BufferData and Configure from the family's interface headers (one
 * declaration, the engine's). Included by PyCanvasStack.i. */

%{
#include <cmath>

#include "layer/include/DorvikTypes.h"
#include "layer/include/TextEditorInterfaces.h"
%}

/* The pointer types' typedef names, as the registry shows them. */
%{
typedef char TCHAR;
typedef double DOUBLE;
typedef int INT_PTR;
typedef long LRESULT;
typedef long long int64;
typedef unsigned char uint8;
typedef unsigned long ULONG_PTR;
typedef unsigned long long uint64;
typedef unsigned short WORD;
typedef wchar_t WCHAR;
namespace Dorvik {
typedef unsigned int HIT_POSITION;
}
%}
typedef char TCHAR;
typedef double DOUBLE;
typedef int INT_PTR;
typedef long LRESULT;
typedef long long int64;
typedef unsigned char uint8;
typedef unsigned long ULONG_PTR;
typedef unsigned long long uint64;
typedef unsigned short WORD;
typedef wchar_t WCHAR;
namespace Dorvik {
typedef unsigned int HIT_POSITION;
}
%types(bool *, TCHAR *, DOUBLE *, float *, INT_PTR *, LRESULT *, int64 *, void **, uint8 *,
       Dorvik::HIT_POSITION *, ULONG_PTR *, uint64 *, WORD *, void *, WCHAR *);

/* The headers' names and enumerators are published below, in their
 * registration order, not where the headers declare them. */
%rename("$ignore", %$isenumitem) "";
%ignore Dorvik::MATRIX_SIZE;
%ignore Dorvik::MAX_DASHPATTERN_SIZE;
%ignore Dorvik::MAX_VALUE_8BIT;
%ignore Dorvik::MAX_VALUE_8BIT_DIV2;
%ignore Dorvik::MAX_VALUE_16BIT;
%ignore Dorvik::MAX_VALUE_16BIT_DIV2;
%ignore Dorvik::DEFAULT_FONT_SIZE;
%ignore Dorvik::MAX_CHAR_SIZE;

/* Comparisons raise on a bad second record rather than answering
 * NotImplemented. */
%feature("python:maybecall", "0") Dorvik::Point::operator==;
%feature("python:maybecall", "0") Dorvik::Color::operator==;
%feature("python:maybecall", "0") Dorvik::_Point::__add__;
%feature("python:maybecall", "0") Dorvik::_Point::__mul__;
%feature("python:maybecall", "0") Dorvik::_Point::__div__;

/* BufferData::pBuffer: any wrapped pointer (which gives up its object),
 * read back as a non-owning 'void *'. */
%typemap(in, noblock=1) unsigned char* pBuffer (void* ptr = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &ptr, 0, SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "void *" "'");
  }
  $1 = static_cast<unsigned char*>(ptr);
}
%typemap(out, noblock=1) unsigned char* pBuffer {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor(void *), 0);
}

/* An embedded record's setter given None raises ValueError: the copy
 * would otherwise read the four fields through a null record
 * (%vx_record_member, PyCanvasStack.i). */
%vx_record_member(Dorvik::Rect, rectROI)

%include "layer/include/DorvikTypes.h"
%include "layer/include/TextEditorInterfaces.h"

%extend Dorvik::Rect {
  Rect() { return new Dorvik::Rect(); }
  Rect(long vxByCount, long vxByCount2, long vxByCount3, long vxByCount4) {
    return new Dorvik::Rect{vxByCount, vxByCount2, vxByCount3, vxByCount4};
  }
  Rect(Dorvik::Rect const & vxByCount) { return new Dorvik::Rect(vxByCount); }
}
%extend Dorvik::RectF {
  RectF() { return new Dorvik::RectF(); }
  RectF(Dorvik::RectF const & vxByCount) { return new Dorvik::RectF(vxByCount); }
  RectF(float vxByCount, float vxByCount2, float vxByCount3, float vxByCount4) {
    return new Dorvik::RectF{vxByCount, vxByCount2, vxByCount3, vxByCount4};
  }
}
%extend Dorvik::Point {
  Point() { return new Dorvik::Point(); }
  Point(Dorvik::Point const & vxByCount) { return new Dorvik::Point(vxByCount); }
  Point(float vxByCount, float vxByCount2) { return new Dorvik::Point{vxByCount, vxByCount2}; }
}
%extend Dorvik::Color {
  Color() { return new Dorvik::Color(); }
  Color(Dorvik::Color const & vxByCount) { return new Dorvik::Color(vxByCount); }
  Color(int vxByCount, int vxByCount2, int vxByCount3, int vxByCount4) {
    return new Dorvik::Color{vxByCount, vxByCount2, vxByCount3, vxByCount4};
  }
}
%extend Dorvik::_Point {
  Dorvik::_Point __add__(Dorvik::_Point const & other) { return Dorvik::_Point{$self->x + other.x, $self->y + other.y}; }
  Dorvik::_Point __mul__(float f) { return Dorvik::_Point{$self->x * f, $self->y * f}; }
  Dorvik::_Point __div__(float f) { return Dorvik::_Point{$self->x / f, $self->y / f}; }
  %pythoncode %{
    __truediv__ = __div__
  %}
}
/* The switches' script-side defaults: threads and SIMD on. */
%extend Dorvik::Configure {
  Configure() {
    auto* pConfigure = new Dorvik::Configure();
    pConfigure->bEnableDebug = false;
    pConfigure->bEnableThread = true;
    pConfigure->bEnableSIMD = true;
    return pConfigure;
  }
}

/* The integer constants, in their registration order; MAX_CHAR_SIZE last. */
%constant int DEFAULT_FONT_SIZE = Dorvik::DEFAULT_FONT_SIZE;
%constant int MAX_VALUE_8BIT = Dorvik::MAX_VALUE_8BIT;
%constant int MAX_VALUE_8BIT_DIV2 = Dorvik::MAX_VALUE_8BIT_DIV2;
%constant int MAX_VALUE_16BIT = Dorvik::MAX_VALUE_16BIT;
%constant int MAX_VALUE_16BIT_DIV2 = Dorvik::MAX_VALUE_16BIT_DIV2;
%constant int MATRIX_SIZE = Dorvik::MATRIX_SIZE;
%constant int MAX_DASHPATTERN_SIZE = Dorvik::MAX_DASHPATTERN_SIZE;
%constant int SHAPE_TYPE_NUM = Dorvik::SHAPE_TYPE_NUM;
%define %vx_constants(...)
%formacro(%vx_constant_1, __VA_ARGS__)
%enddef
%define %vx_constant_1(NAME)
%constant int NAME = Dorvik::NAME;
%enddef
%vx_constants(COLOR_8BIT, COLOR_16BIT, MASK_SPACE, sRGB_SPACE, ROMMRGB_SPACE,
              PIXEL_BGRA32, PIXEL_BGRA64, PIXEL_RGB24, PIXEL_RGB48, PIXEL_GRAY8, PIXEL_GRAY16)
%vx_constants(BLEND_MODE_NORMAL, BLEND_MODE_DARKEN, BLEND_MODE_MULTIPLY, BLEND_MODE_LINEAR_BURN,
              BLEND_MODE_LIGHTEN, BLEND_MODE_SCREEN, BLEND_MODE_LINEAR_DODGE, BLEND_MODE_OVERLAY,
              BLEND_MODE_LINEAR_LIGHT, BLEND_MODE_DIFFERENCE, BLEND_MODE_EXCLUSION, BLEND_MODE_HUE,
              BLEND_MODE_SATURATION, BLEND_MODE_LIGHTNESS, BLEND_MODE_CLEAR, BLEND_MODE_HARDLIGHT,
              BLEND_MODE_SOFTLIGHT, BLEND_MODE_COLORBURN, BLEND_MODE_COLORDODGE, BLEND_MODE_VIVIDLIGHT,
              BLEND_MODE_PINLIGHT, BLEND_MODE_HARDMIX, BLEND_MODE_COLOR, BLEND_MODE_SUBTRACT,
              BLEND_MODE_DIVIDE, BLEND_MODE_DARKERCOLOR, BLEND_MODE_LIGHTERCOLOR, BLEND_MODE_DISSOLVE,
              BLEND_MODE_TOTAL)
%vx_constants(GRADIENT_MODE_LINEAR, GRADIENT_MODE_RADIAL, GRADIENT_MODE_ANGLE, GRADIENT_MODE_REFLECTED,
              GRADIENT_MODE_DIAMOND, BRUSH_ACTION_DRAW, BRUSH_ACTION_ERASE,
              BRUSH_TYPE_BRUSH, BRUSH_TYPE_AIRBRUSH, BRUSH_TYPE_PEN, BRUSH_TYPE_BLOCK,
              SHAPE_TYPE_RECTANGLE, SHAPE_TYPE_ROUNDED_RECTANGLE, SHAPE_TYPE_ELLIPSE, SHAPE_TYPE_REGULARPOLYGON,
              SHAPE_TYPE_STAR, DRAW_TYPE_FILL, DRAW_TYPE_STROKE, DRAW_TYPE_DASHLINE,
              MERGE_ADD, MERGE_SUBSTRACT, MERGE_INTERSECT, MERGE_EXCLUDE, MERGE_OVERWRITE, MERGE_NONE,
              SELECTION_NONE, SELECTION_SHAPE, PERF_LEVEL_MISC, PERF_LEVEL_EFFECT_APPLY,
              PERF_LEVEL_EFFECT_CUSTOMIZE)

/* The hit positions: read-only variables of cvar. */
%{
namespace {
const Dorvik::HIT_POSITION HP_ERROR = 0, HP_LEFT = 0, HP_MIDDLE_H = 0x1, HP_INSIDE_H = 0x2,
    HP_BOUNDARY_H = 0x4, HP_OUTSIDE_H = 0x8, HP_RIGHT = 0x10, HP_TOP = 0, HP_MIDDLE_V = 0x100,
    HP_INSIDE_V = 0x200, HP_BOUNDARY_V = 0x400, HP_OUTSIDE_V = 0x800, HP_BOTTOM = 0x1000,
    HP_LEFT_MASK = HP_LEFT | HP_MIDDLE_H | HP_RIGHT, HP_TOP_MASK = HP_TOP | HP_MIDDLE_V | HP_BOTTOM,
    HP_INSIDE_MASK = HP_BOUNDARY_H | HP_OUTSIDE_H | HP_BOUNDARY_V | HP_OUTSIDE_V,
    HP_OUTSIDE_MASK = HP_OUTSIDE_H | HP_OUTSIDE_V, HP_BOUNDARY_MASK = HP_BOUNDARY_H | HP_BOUNDARY_V,
    HP_BOUNDARY_LT = HP_LEFT | HP_BOUNDARY_H | HP_TOP | HP_BOUNDARY_V,
    HP_BOUNDARY_LM = HP_LEFT | HP_BOUNDARY_H | HP_MIDDLE_V,
    HP_BOUNDARY_LB = HP_LEFT | HP_BOUNDARY_H | HP_BOTTOM | HP_BOUNDARY_V,
    HP_BOUNDARY_MT = HP_MIDDLE_H | HP_TOP | HP_BOUNDARY_V, HP_BOUNDARY_MB = HP_MIDDLE_H | HP_BOTTOM | HP_BOUNDARY_V,
    HP_BOUNDARY_RT = HP_RIGHT | HP_BOUNDARY_H | HP_TOP | HP_BOUNDARY_V,
    HP_BOUNDARY_RM = HP_RIGHT | HP_BOUNDARY_H | HP_MIDDLE_V,
    HP_BOUNDARY_RB = HP_RIGHT | HP_BOUNDARY_H | HP_BOTTOM | HP_BOUNDARY_V;
}  // namespace
%}
%immutable;
const Dorvik::HIT_POSITION HP_ERROR;
const Dorvik::HIT_POSITION HP_LEFT;
const Dorvik::HIT_POSITION HP_MIDDLE_H;
const Dorvik::HIT_POSITION HP_INSIDE_H;
const Dorvik::HIT_POSITION HP_BOUNDARY_H;
const Dorvik::HIT_POSITION HP_OUTSIDE_H;
const Dorvik::HIT_POSITION HP_RIGHT;
const Dorvik::HIT_POSITION HP_TOP;
const Dorvik::HIT_POSITION HP_MIDDLE_V;
const Dorvik::HIT_POSITION HP_INSIDE_V;
const Dorvik::HIT_POSITION HP_BOUNDARY_V;
const Dorvik::HIT_POSITION HP_OUTSIDE_V;
const Dorvik::HIT_POSITION HP_BOTTOM;
const Dorvik::HIT_POSITION HP_LEFT_MASK;
const Dorvik::HIT_POSITION HP_TOP_MASK;
const Dorvik::HIT_POSITION HP_INSIDE_MASK;
const Dorvik::HIT_POSITION HP_OUTSIDE_MASK;
const Dorvik::HIT_POSITION HP_BOUNDARY_MASK;
const Dorvik::HIT_POSITION HP_BOUNDARY_LT;
const Dorvik::HIT_POSITION HP_BOUNDARY_LM;
const Dorvik::HIT_POSITION HP_BOUNDARY_LB;
const Dorvik::HIT_POSITION HP_BOUNDARY_MT;
const Dorvik::HIT_POSITION HP_BOUNDARY_MB;
const Dorvik::HIT_POSITION HP_BOUNDARY_RT;
const Dorvik::HIT_POSITION HP_BOUNDARY_RM;
const Dorvik::HIT_POSITION HP_BOUNDARY_RB;
%mutable;

%vx_constants(EFFECT_ID_NONE, EFFECT_ID_BLEND, EFFECT_ID_GRADIENT, EFFECT_ID_FILL, EFFECT_ID_MERGE,
              EFFECT_ID_SHAPE, EFFECT_ID_BRUSH, EFFECT_ID_TRANSFORM, EFFECT_ID_TEXT, EFFECT_ID_LAYERSTYLES,
              EFFECT_COUNT, FILL_TOOL_MODE_NORMAL, FILL_TOOL_MODE_PATTERN, FILL_TOOL_OPTION_ALL_LAYER,
              FILL_TOOL_OPTION_CONSECUTIVE_PIXEL, FILL_TOOL_OPTION_ANTI_ALIASING)
%constant int MAX_CHAR_SIZE = Dorvik::MAX_CHAR_SIZE;
