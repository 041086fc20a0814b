/* The default-filling functions: None (no record) is refused and nothing is
 * written. */
%typemap(check, noblock=1) SWIGTYPE* pRecord {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}
void SetDefaultFloatRect(FloatRect* pRecord);
void SetDefaultFontStyle(FontStyle* pRecord);
void SetDefaultFaceAttr(FaceAttr* pRecord);
void SetDefaultShadowAttr(ShadowAttr* pRecord);
void SetDefaultBorderAttr(BorderAttr* pRecord);
void SetDefaultStringAttr(StringAttr* pRecord);
