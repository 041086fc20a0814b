/* Arrays that know their length (support/CountedArray.h), for scripts:
 *     %vx_counted_array(IntArray, int, false)
 * declares the class IntArray over vxsupport::CountedArray<int, false>:
 * new_IntArray(n) (MemoryError when it cannot be had), delete_IntArray,
 * IntArray___getitem__ / ___setitem__ (IndexError "IntArray index out of
 * range" at or beyond the length), IntArray_cast (the int * itself) and
 * IntArray_frompointer; and makes an IntArray acceptable wherever an int *
 * is taken. VIEWS true: frompointer of any other pointer gives an unchecked
 * view of it. The carrier's wrapper includes "support/CountedArray.h" (the
 * support library is a floor above this folder).
 *
 * A parameter of a fixed number of elements (TYPE NAME[N]) refuses a live
 * array shorter than N with a ValueError before the call runs: the callee
 * reads or writes all N (an array field's setter too). A parameter that
 * has a check typemap of its own adds %vx_counted_length_check to it.
 * Views (frompointer of a pointer that starts no live array) have no known
 * length and pass as before. */

%fragment("VxCountedLength", "header") %{
/* True, with a ValueError set, when `p` starts a live counted array of
 * fewer than `need` elements. */
SWIGINTERN bool VxCountedTooShort(const void* p, long long need, const char* method, int argnum,
                                  const char* type) {
  if (!p) return false;
  const int64_t have = vxsupport::counted::LengthOf(p);
  if (have < 0 || have >= need) return false;
  PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s' takes %lld elements, the array has %lld",
               method, argnum, type, need, (long long)have);
  return true;
}
%}

/* The check's body, for a parameter TYPE NAME[N] whose check typemap is
 * written elsewhere (in it, $1 is the parameter). */
%define %vx_counted_length_check
  if (VxCountedTooShort($1, (long long)($1_dim0), "$symname", $argnum, "$1_type")) SWIG_fail;
%enddef

%define %vx_counted_array(NAME, TYPE, VIEWS)
%{
typedef vxsupport::CountedArray<TYPE, VIEWS> NAME;
%}
%nodefaultctor NAME;
%nodefaultdtor NAME;
%exception NAME::NAME {
  $action
  if (!result) SWIG_exception_fail(SWIG_MemoryError, "in method 'new_" #NAME "', no memory for the array");
}
%exception NAME::__getitem__ {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}
%exception NAME::__setitem__ {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}
class NAME {
 public:
  %extend {
    NAME(size_t nElements) { return NAME::Create(nElements); }
    ~NAME() { NAME::Destroy($self); }
    TYPE __getitem__(size_t index) {
      TYPE value = TYPE();
      if (!$self->Get(index, &value)) PyErr_SetString(PyExc_IndexError, #NAME " index out of range");
      return value;
    }
    void __setitem__(size_t index, TYPE value) {
      if (!$self->Set(index, value)) PyErr_SetString(PyExc_IndexError, #NAME " index out of range");
    }
    TYPE* cast() { return $self->cast(); }
    static NAME* frompointer(TYPE* t) { return NAME::frompointer(t); }
  }
};
/* A NAME is accepted wherever a TYPE * is expected. */
%types(NAME = TYPE);
%typemap(check, noblock=1, fragment="VxCountedLength") TYPE [ANY], TYPE const [ANY] {
  %vx_counted_length_check
}
%enddef
