/* _PyJexTitleText: titles for scripts, with the text title object. */
%include "TitleBinding.i"

class JexTitleText;
class FontAttribute;

%include "TitleTypes.i"

%types(JexTitleText*, FontAttribute*);
