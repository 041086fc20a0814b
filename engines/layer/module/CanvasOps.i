/* The object's compositing, painting and transform methods as scripts call
 * them (src/CanvasOps.cpp): lists pass through as script objects, which
 * the methods read; results the methods built are returned as they are,
 * None for none. Included by PyCanvasStack.i before the object's header. */

%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

/* A list argument of the wrong kind is refused with the method's own
 * TypeError. */
%exception PyCanvasStack::SetGradientColorReference {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}
%exception PyCanvasStack::DrawStroke {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}

/* One binding each for the defaulted flags, so a refused value names its
 * declared argument; the count gate names both forms. */
%feature("compactdefaultargs") PyCanvasStack::SetGradientColorReference;
%feature("compactdefaultargs") PyCanvasStack::Draw;
