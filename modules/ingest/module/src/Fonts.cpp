// The installed font families for the import scripts' text choices.
#include <Python.h>

#include <string>
#include <vector>

#include "platform/FontList.h"
#include "PyIngestBridge.h"
#include "IngestScriptValues.h"

namespace {

PyObject* TextList(const std::vector<std::string>& names) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const std::string& name : names)
    ingestpy::Append(list, PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace"));
  return list;
}

}  // namespace

PyObject* PyIngestBridge::EnumFonts() {
  vxdraw::FontFamilies fonts;
  {
    PyAutoUnlock unlock;
    vxdraw::ListFontFamilies(&fonts);
  }
  PyObject* zeros = PyList_New(0);
  if (zeros) {
    for (size_t i = 0; i < fonts.families.size(); ++i) ingestpy::Append(zeros, PyLong_FromLong(0));
  }
  return Py_BuildValue("[NNNNNN]", TextList(fonts.families), TextList(fonts.symbol), zeros, TextList(fonts.bold),
                       TextList(fonts.italic), TextList(fonts.boldItalic));
}
