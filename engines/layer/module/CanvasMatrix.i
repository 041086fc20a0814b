/* Matrix helpers and matrix records: nothing here calls the engine; the
 * interpreter lock is held.
 * Included by PyCanvasStack.i before CanvasRecords.i, whose %include of the
 * headers these directives apply to. */

/* None, or an array shorter than 16, where a 4 by 4 array is taken. */
%typemap(check, noblock=1, fragment="VxCountedLength") float m[ANY], float dst[ANY], float src[ANY],
    float a[ANY], float b[ANY], float out[ANY] {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
  %vx_counted_length_check
}

%{
namespace {
void MatIdentity(float* m) { canvas::MatIdentity(m); }
void MatCopy(float* dst, float* src) { canvas::MatCopy(dst, src); }
void MatMultiply(float* a, float* b, float* out) { canvas::MatMultiply(a, b, out); }
}  // namespace
%}
void MatIdentity(float m[MATRIX_SIZE]);
void MatCopy(float dst[MATRIX_SIZE], float src[MATRIX_SIZE]);
void MatMultiply(float a[MATRIX_SIZE], float b[MATRIX_SIZE], float out[MATRIX_SIZE]);

/* TransformMatrix4x4: its elements only through the accessors. Each
 * accessor has a const and a non-const form, the count gate names both. */
%ignore Dorvik::TransformMatrix4x4::m;
%ignore Dorvik::TransformMatrix4x4::m11() const;
%ignore Dorvik::TransformMatrix4x4::m12() const;
%ignore Dorvik::TransformMatrix4x4::m21() const;
%ignore Dorvik::TransformMatrix4x4::m22() const;
%ignore Dorvik::TransformMatrix4x4::dx() const;
%ignore Dorvik::TransformMatrix4x4::dy() const;
%feature("python:maybecall", "0") Dorvik::TransformMatrix4x4::__mul__;
%newobject Dorvik::TransformMatrix4x4::__mul__;
%exception Dorvik::TransformMatrix4x4::__mul__ {
  $action
  if (!result) SWIG_exception_fail(SWIG_MemoryError, "in method 'TransformMatrix4x4___mul__', no memory for the record");
}
%extend Dorvik::TransformMatrix4x4 {
  Dorvik::TransformMatrix4x4* __mul__(Dorvik::TransformMatrix4x4 const & other) const {
    return canvas::MultiplyRecords(*$self, other);
  }
}

/* TextMatrix: the product and the in-place product as new owning
 * records; the in-place one gives up the object passed as argument 1. */
%rename(__mul__) Dorvik::TextMatrix::operator*;
%ignore Dorvik::TextMatrix::operator*=;
%feature("python:maybecall", "0") Dorvik::TextMatrix::operator*;
%feature("python:maybecall", "0") Dorvik::TextMatrix::operator==;
%typemap(in, noblock=1) Dorvik::TextMatrix* vxImulSelf (void* argp = 0, int res = 0, VxCall vxCall) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(Dorvik::TextMatrix *), SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res) || !argp) {
    if ($input == Py_None) {
      SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument 1 of type 'Dorvik::TextMatrix *'");
    }
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument 1 of type 'Dorvik::TextMatrix *'");
  }
  $1 = reinterpret_cast<Dorvik::TextMatrix*>(argp);
  vxCall.Begin($1, VxCallPlain);  // counted as any call on an object (swig/ScriptCalls.i)
}
%newobject TextMatrix___imul__;
%{
namespace {
Dorvik::TextMatrix* TextMatrix___imul__(Dorvik::TextMatrix* vxImulSelf, Dorvik::TextMatrix const& other) {
  *vxImulSelf *= other;
  return vxImulSelf;
}
}  // namespace
%}
/* TextMatrix with the text attribute records (TextRecords.i). */
%include "layer/include/TextAttributes.h"
Dorvik::TextMatrix* TextMatrix___imul__(Dorvik::TextMatrix* vxImulSelf, Dorvik::TextMatrix const& other);
%extend Dorvik::TextMatrix {
  %pythoncode %{
    def __imul__(self, other):
        return _PyCanvasStack.TextMatrix___imul__(self, other)
  %}
  TextMatrix() { return new Dorvik::TextMatrix(); }
  TextMatrix(Dorvik::TransformMatrix4x4 const & vxByCount) {
    auto* p = new Dorvik::TextMatrix();
    p->m11 = vxByCount.m[0];
    p->m12 = vxByCount.m[1];
    p->m21 = vxByCount.m[4];
    p->m22 = vxByCount.m[5];
    p->dx = vxByCount.m[12];
    p->dy = vxByCount.m[13];
    return p;
  }
}
