/* _PyJexTemplate: titles for scripts, with the template object, the font
 * dialog and the character interpolators. */
%include "TitleBinding.i"
/* The buffers it hands out are the shared buffer classes. */
%include "BufferClasses.i"

%{
#include "TitleCache.h"
%}

class FontDialog;
class ICFontDialog;
class IInterpolator;
class IInterpolatorManager;
class InterpolatorBase;
class JexInterpolator;
class Qel_JexTemplate;
struct TitleCache;
struct CacheArrary;
namespace std {
template <class K, class V> class map;
template <class T> class vector;
}

%include "TitleTypes.i"

%constant int ID_APPLYALL = 1025;
%constant int STYLE_APPLYALL = 1;
%constant int STYLE_TEXT = 2;
%constant int STYLE_SHADOW = 4;
%constant int STYLE_BORDER = 8;
%constant int STYLE_ALIGNMENT = 16;
%constant int JexInterpolator_LEFT = 0;
%constant int JexInterpolator_TOP = 1;
%constant int JexInterpolator_RIGHT = 2;
%constant int JexInterpolator_BOTTOM = 3;
%constant int JexInterpolator_ALPHA = 4;

/* Interpolators pass as their bases; the addresses are the same. */
%types(JexInterpolator*, InterpolatorBase*, IInterpolator*, FontDialog*, ICFontDialog*, IInterpolatorManager*,
       Qel_JexTemplate*, TitleCache*, CacheArrary*);
%types(JexInterpolator = InterpolatorBase) %{ return $from; %}
%types(InterpolatorBase = IInterpolator) %{ return $from; %}
%types(JexInterpolator = IInterpolator) %{ return $from; %}
%types(std::vector<std::vector<std::vector<TitleCache*> > >*);

/* The interpolators' title cache, read and replaced whole through "cvar". */
%typemap(varin, noblock=1) std::map<IJex_Title2*, CacheArrary> {
  {
    void* argp = 0;
    int res = SWIG_ConvertPtr($input, &argp, $&descriptor, 0);
    if (!SWIG_IsOK(res)) {
      SWIG_exception_fail(SWIG_ArgError(res), "in variable 'JexInterpolator::s_mapTitleCache' of type 'std::map<IJex_Title2 *,CacheArrary >'");
    }
    if (!argp) {
      SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable 'JexInterpolator::s_mapTitleCache' of type 'std::map<IJex_Title2 *,CacheArrary >'");
    }
    if (argp != &$1) $1 = *reinterpret_cast<$&ltype>(argp);
  }
}

/* The registry shows the template types under the interface's spellings. */
%init %{
  SWIGTYPE_p_std__mapT_IJex_Title2_p_CacheArrary_t->str = "std::map<IJex_Title2 *,CacheArrary > *";
  SWIGTYPE_p_std__vectorT_std__vectorT_std__vectorT_TitleCache_p_t_t_t->str =
      "std::vector<std::vector<std::vector<TitleCache * > > > *";
%}

/* The method table, in the order of the classes. */
%include "InterpolatorInterfaces.i"
%include "TitleRecords.i"
%include "TitleEngine.i"
%include "TitleStringAttr2.i"
%include "TitleEngine3.i"
%include "FontDialog.i"
%include "TitleDefaults.i"
%include "QelJexTemplate.i"
%include "FontDialogHolder.i"
%include "Interpolators.i"
%include "InterpolatorManager.i"
%include "TitleColours.i"

/* Functions with several forms: a count no form takes names the forms. */
%{
static const VxOverloadRow g_TitleOverloads[] = {
#include "TitleRecordsOverloads.inc"
#include "TitleEngineOverloads.inc"
#include "TitleEngine3Overloads.inc"
#include "TemplateOverloads.inc"
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_TitleOverloads)) return NULL;
%}
