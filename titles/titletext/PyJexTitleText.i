/* _PyJexTitleText: titles for scripts, with the text title object. */
%include "TitleBinding.i"
/* The buffers it hands out are the shared buffer classes. */
%include "BufferClasses.i"

class JexTitleText;
class FontAttribute;

%include "TitleTypes.i"

%types(JexTitleText*, FontAttribute*);

/* The method table, in the order of the classes. */
%include "TitleRecords.i"
%include "TitleEngine.i"
%include "TitleStringAttr2.i"
%include "TitleEngine3.i"
%include "FontAttribute.i"
%include "TitleDefaults.i"
%include "JexTitleText.i"
%include "TitleColours.i"

/* Functions with several forms: a count no form takes names the forms. */
%{
static const VxOverloadRow g_TitleOverloads[] = {
#include "TitleRecordsOverloads.inc"
#include "TitleEngineOverloads.inc"
#include "TitleEngine3Overloads.inc"
#include "TitleTextOverloads.inc"
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_TitleOverloads)) return NULL;
%}
