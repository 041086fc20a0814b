/* The object's text editor views as scripts call them
 * (src/TextEditorView.cpp). Included by PyCanvasStack.i before the
 * object's header. */

/* The 4 by 4 matrix as these methods' messages name it; tried first of the
 * one-argument forms (None converts), the 2D form taking what is left. */
%define %vx_matrix4_arg(TYPE, TEXT)
%typemap(in, noblock=1) TYPE vxMatrix4 (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(Dorvik::TransformMatrix4x4 *), 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" TEXT "'");
  }
  $1 = reinterpret_cast<$1_ltype>(argp);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) TYPE vxMatrix4 {
  void* vptr = 0;
  $1 = SWIG_CheckState(SWIG_ConvertPtr($input, &vptr, $descriptor(Dorvik::TransformMatrix4x4 *), 0));
}
%enddef
%vx_matrix4_arg(Dorvik::TransformMatrix4x4 const *, "Dorvik::CTransformMatrix const *")
%vx_matrix4_arg(Dorvik::TransformMatrix4x4 *, "Dorvik::CTransformMatrix *")
%typemap(typecheck, precedence=SWIG_TYPECHECK_SWIGOBJECT) SWIGTYPE* vxAnyTextMatrix "$1 = 1;";

/* RenderTextEditor: the list form when the second is a context list (None
 * converts) and the third a count; else the offset form. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) void** vxContexts {
  void* vptr = 0;
  $1 = SWIG_CheckState(SWIG_ConvertPtr($input, &vptr, $descriptor(void **), 0));
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_SWIGOBJECT) int vxOffsetX, int vxOffsetY "$1 = 1;";
