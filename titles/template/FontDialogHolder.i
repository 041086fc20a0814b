/* The font dialog's script holder: owns one dialog. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) WCHAR* dialogForm "$1 = 1;";
class FontDialog {
 public:
  FontDialog(WCHAR* dialogForm);
  FontDialog();
  ~FontDialog();
  ICFontDialog* GetFontDialog(WCHAR* dialogForm);
  ICFontDialog* GetFontDialog();
};
