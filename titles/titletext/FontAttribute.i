/* The font record of the title text object, with the record accessors'
 * conventions. */
%{
#include "JexTitleText.h"
%}

struct FontAttribute {
  wchar_t wszFaceName[LF_FACESIZE];
  BYTE nCharSet;
  FLOAT fHeight;
  BOOL bBold;
  BOOL bItalic;
  BOOL bUnderline;
  BOOL bStrikeOut;
};
