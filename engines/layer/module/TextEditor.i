/* The object's text editor as scripts call it (src/TextEditor.cpp).
 * Contexts are the engine's handles: 'void *' both ways, None for null.
 * Included by PyCanvasStack.i before the object's header. */

/* A stored block: bytes (used in place, their length known), a 'char *'
 * object (its length unknown) or None. */
%typemap(in, noblock=1) VxCanvasBlock (void* ptr = 0) {
  if ($input == Py_None) {
    $1.pData = nullptr;
    $1.nLength = 0;
  } else if (PyBytes_Check($input)) {
    $1.pData = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING($input));
    $1.nLength = static_cast<size_t>(PyBytes_GET_SIZE($input));
  } else if (SWIG_IsOK(SWIG_ConvertPtr($input, &ptr, $descriptor(char *), 0))) {
    $1.pData = static_cast<const unsigned char*>(ptr);
    $1.nLength = SIZE_MAX;
  } else {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "char *" "'");
  }
}

/* Insert: of the forms of one count, the glyph record (and the glyph with
 * text) is tried first; the context and the block forms take what is left
 * and refuse it with their own messages. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_SWIGOBJECT) VxCanvasBlock, unsigned int vxBlockSize,
    void const* vxAnyContext "$1 = 1;";
%typemap(in, noblock=1) void const* vxAnyContext (void* ptr = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &ptr, 0, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "void *" "'");
  }
  $1 = ptr;
}
