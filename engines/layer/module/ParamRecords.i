/* The compositing, painting, shape, selection, style and timing records
 * (the header's, wrapped by CanvasRecords.i's %include): their
 * script-side defaults where the engine's declarations have none, the
 * field kinds' conversions and the shape comparisons. Included by
 * PyCanvasStack.i before CanvasRecords.i. */

%{
#include <cstring>

#include "layer/include/DorvikTypes.h"
%}

/* Embedded records: a setter given None keeps the field. */
%vx_record_member(Dorvik::Point, DropPt)
%vx_record_member(Dorvik::Color, FillColor)
%vx_record_member(Dorvik::Point, BeginPoint)
%vx_record_member(Dorvik::Point, EndPoint)
%vx_record_member(Dorvik::Color, crBrush)
%vx_record_member(Dorvik::Rect, rectShape)
%vx_record_member(Dorvik::Rect, rectBlock)
%vx_record_member(Dorvik::Color, crShape)
%vx_record_member(Dorvik::DissolveParam, dissolve_param)
%vx_record_member(Dorvik::Point, ptBegin)
%vx_record_member(Dorvik::Point, ptEnd)
%vx_record_member(Dorvik::Color, crFill)
%vx_record_member(Dorvik::Color, crStroke)
%vx_record_member(Dorvik::RectF, RectFitShape)
%vx_record_member(Dorvik::SelectionShape, selectShape)
%vx_record_member(Dorvik::Point, MaskStartPt)
%vx_record_member(Dorvik::FillParam, prmFill)
%vx_record_member(Dorvik::BlendParam, prmBlend)
%vx_record_member(Dorvik::Rect, ApplyROI)
%vx_record_member(Dorvik::Rect, rectMask)
%vx_record_member(Dorvik::Color, color)
%vx_record_member(Dorvik::DropShadowParam, shadowParam)
%vx_record_member(Dorvik::BorderParam, borderParam)

/* Pointer fields: the address is stored and the supplying object gives up
 * what it points to; None stores null. (Typemaps by name: no function
 * parameter of the module may carry one of these names.) */
%define %vx_pointer_member(TYPE, NAME)
%typemap(in, noblock=1) TYPE* NAME (void* ptr = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &ptr, $descriptor(TYPE *), SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
  $1 = static_cast<TYPE*>(ptr);
}
%enddef
%vx_pointer_member(Dorvik::BufferData, pPattern)
%vx_pointer_member(Dorvik::BufferData, pBufMask)
%vx_pointer_member(Dorvik::BufferData, pBufIn)
%vx_pointer_member(Dorvik::BufferData, bufSrc)
%vx_pointer_member(Dorvik::Point, pPositionList)

/* Array fields: a wrapped pointer to the element type (a FloatArray for
 * float), whose first elements are copied in; None is a null reference,
 * a FloatArray shorter than the field is refused (swig/CountedArray.i).
 * TEXT is the declared type as the messages name it. */
%define %vx_array_member(TYPE, NAME, TEXT)
%typemap(in, noblock=1) TYPE NAME[ANY] (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(TYPE *), 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" TEXT "'");
  }
  $1 = reinterpret_cast<TYPE*>(argp);
}
%typemap(memberin, noblock=1) TYPE NAME[ANY] {
  if ($input) {
    for (size_t ii = 0; ii < (size_t)$1_dim0; ++ii) $1[ii] = $input[ii];
  } else {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '" #NAME "' of type '" TEXT "'");
  }
}
%enddef
%vx_array_member(float, TransformMatrix, "float [16]")
%vx_array_member(float, DashLinePattern, "float [16]")
%vx_array_member(float, transform_matrix, "float [16]")
%vx_array_member(bool, bOption, "bool [8]")

/* PerfResult::pPerfName: bytes or a 'char *' object copied up to its zero
 * (a str is refused like any other object); up to 256 bytes, the rest of
 * the field cleared; None clears it. Read up to the last non-zero byte. */
%typemap(in, noblock=1) char pPerfName[ANY] (char buffer[$1_dim0], Py_ssize_t size = 0, char* bytes = 0, void* ptr = 0) {
  if ($input == Py_None) {
    size = 0;
  } else if (PyBytes_Check($input)) {
    PyBytes_AsStringAndSize($input, &bytes, &size);
  } else if (SWIG_IsOK(SWIG_ConvertPtr($input, &ptr, $descriptor(char *), 0)) && ptr) {
    bytes = static_cast<char*>(ptr);
    size = Py_ssize_t(strnlen(bytes, $1_dim0 + 1));
  } else {
    size = $1_dim0 + 1;
  }
  if (size > $1_dim0) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "char [256]" "'");
  }
  memset(buffer, 0, sizeof buffer);
  if (size) memcpy(buffer, bytes, size_t(size));
  $1 = buffer;
}
%typemap(memberin) char pPerfName[ANY] "memcpy($1, $input, $1_dim0);";
%typemap(out, noblock=1, fragment="SWIG_FromCharPtrAndSize") char pPerfName[ANY] {
  {
    size_t n = $1_dim0;
    while (n > 0 && $1[n - 1] == 0) --n;
    $result = SWIG_FromCharPtrAndSize($1, n);
  }
}

/* Script-side defaults of the records whose engine declarations give none:
 * each constructor value-initialises (zeros), then sets the defaults. */
%{
namespace {
inline void VxCanvasIdentity(float* m) {
  for (int i = 0; i < Dorvik::MATRIX_SIZE; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
inline void VxCanvasShadowDefaults(Dorvik::DropShadowParam& shadow) {
  shadow.color = Dorvik::Color{0, 0, 0, 255};
  shadow.size = 5;
  shadow.distance = 5;
  shadow.angle = 120;
}
inline void VxCanvasBorderDefaults(Dorvik::BorderParam& border) {
  border.color = Dorvik::Color{0, 0, 0, 255};
  border.size = 5;
}
}  // namespace
%}
%extend Dorvik::TransformToolParam {
  TransformToolParam() {
    auto* p = new Dorvik::TransformToolParam();
    VxCanvasIdentity(p->TransformMatrix);
    return p;
  }
}
%extend Dorvik::DropShadowParam {
  DropShadowParam() {
    auto* p = new Dorvik::DropShadowParam();
    VxCanvasShadowDefaults(*p);
    return p;
  }
}
%extend Dorvik::BorderParam {
  BorderParam() {
    auto* p = new Dorvik::BorderParam();
    VxCanvasBorderDefaults(*p);
    return p;
  }
}
%extend Dorvik::LayerStylesParam {
  LayerStylesParam() {
    auto* p = new Dorvik::LayerStylesParam();
    VxCanvasShadowDefaults(p->shadowParam);
    VxCanvasBorderDefaults(p->borderParam);
    p->shadow_opacity = 75;
    p->border_opacity = 75;
    return p;
  }
}
%extend Dorvik::ShadowInfo {
  ShadowInfo() {
    auto* p = new Dorvik::ShadowInfo();
    VxCanvasIdentity(p->transform_matrix);
    return p;
  }
}

/* The shape comparisons. Floats compare as floats; the dash entries in use
 * are the calling record's count, held to the array. */
%{
namespace {
inline bool VxCanvasFloatsEqual(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
inline int VxCanvasDashCount(const Dorvik::ShapeParam& shape) {
  return shape.nDashPatternSize < 0 ? 0
         : shape.nDashPatternSize > Dorvik::MAX_DASHPATTERN_SIZE ? Dorvik::MAX_DASHPATTERN_SIZE
                                                                 : shape.nDashPatternSize;
}
inline bool VxCanvasColorsEqual(const Dorvik::Color& a, const Dorvik::Color& b) {
  return a.B == b.B && a.G == b.G && a.R == b.R && a.A == b.A;
}
bool VxCanvasShapesEqual(const Dorvik::ShapeParam& a, const Dorvik::ShapeParam& b) {
  return a.shape_type == b.shape_type && a.ptBegin.x == b.ptBegin.x && a.ptBegin.y == b.ptBegin.y &&
         a.ptEnd.x == b.ptEnd.x && a.ptEnd.y == b.ptEnd.y && a.draw_type == b.draw_type &&
         VxCanvasColorsEqual(a.crFill, b.crFill) && VxCanvasColorsEqual(a.crStroke, b.crStroke) &&
         a.merge_type == b.merge_type && a.nStrokeWidth == b.nStrokeWidth &&
         a.nDashPatternSize == b.nDashPatternSize && a.nRoundedRadius == b.nRoundedRadius &&
         a.nNumSides == b.nNumSides && a.fIndent == b.fIndent && a.bAntiAliasing == b.bAntiAliasing &&
         VxCanvasFloatsEqual(a.TransformMatrix, b.TransformMatrix, Dorvik::MATRIX_SIZE) &&
         VxCanvasFloatsEqual(a.DashLinePattern, b.DashLinePattern, VxCanvasDashCount(a));
}
}  // namespace
%}
%feature("python:maybecall", "0") Dorvik::ShapeParam::__eq__;
%extend Dorvik::ShapeParam {
  bool IsTransformMatrixEqual(Dorvik::ShapeParam const & other) {
    return VxCanvasFloatsEqual($self->TransformMatrix, other.TransformMatrix, Dorvik::MATRIX_SIZE);
  }
  bool IsDashLinePatternEqual(Dorvik::ShapeParam const & other) {
    return VxCanvasFloatsEqual($self->DashLinePattern, other.DashLinePattern, VxCanvasDashCount(*$self));
  }
  bool __eq__(Dorvik::ShapeParam const & other) { return VxCanvasShapesEqual(*$self, other); }
}
