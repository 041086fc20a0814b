/* The font dialog's script holder: owns one dialog, which is cleared in
 * the script's hands once the holder is destroyed. */
%vx_handed_out(ICFontDialog* GetFontDialog)
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) WCHAR* dialogForm "$1 = 1;";
class FontDialog {
 public:
  FontDialog(WCHAR* dialogForm);
  FontDialog();
  ~FontDialog();
  ICFontDialog* GetFontDialog(WCHAR* dialogForm);
  ICFontDialog* GetFontDialog();
};
