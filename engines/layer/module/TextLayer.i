/* The object's text layer as scripts call it (src/TextLayer.cpp). One
 * binding for the font setter's defaulted size and flags, so a refused
 * value names its declared argument; the count gate (PyCanvasStack.i)
 * names the four forms. Included by PyCanvasStack.i before the object's
 * header. */
%feature("compactdefaultargs") PyCanvasStack::SetTextFontAttr;
