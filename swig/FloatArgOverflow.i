/* A float argument: a float, an int or a long; a value beyond the
 * single-precision range is an OverflowError, an int too large even for a
 * double included (the generator's own conversion calls that one a type
 * error, as if it were no number). Other objects stay type errors. */
%typemap(in) float (float val, int ecode = 0) {
  ecode = SWIG_AsVal_float($input, &val);
  if (ecode == SWIG_TypeError && PyLong_Check($input)) ecode = SWIG_OverflowError;
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
  $1 = val;
}
