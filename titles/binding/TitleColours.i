/* A colour's red, green and blue components, the last row of the table. */
%{
static PyObject* FromCOLORREF(DWORD c) {
  return Py_BuildValue("(iii)", int(ColorRed(c)), int(ColorGreen(c)), int(ColorBlue(c)));
}
%}
PyObject* FromCOLORREF(DWORD c);
