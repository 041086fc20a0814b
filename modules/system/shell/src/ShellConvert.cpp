/*
 * Converts between wide strings, Python objects and file filter patterns for the module's panels
 * and clipboard. Results handed to Python are new references, and a str that cannot be converted
 * becomes empty text with no Python error left pending.
 */
#include <Python.h>

#include "ShellAction.h"
#include "support/CocoaHelper.h"

PyObject* W2U(const wchar_t* wszText) {
  if (!wszText) Py_RETURN_NONE;
  return PyUnicode_FromWideChar(wszText, static_cast<Py_ssize_t>(wcslen(wszText)));
}

std::wstring U2W(PyObject* pText) {
  if (!pText || !PyUnicode_Check(pText)) return std::wstring();
  Py_ssize_t size = 0;
  wchar_t* text = PyUnicode_AsWideCharString(pText, &size);
  if (!text) {
    PyErr_Clear();
    return std::wstring();
  }
  std::wstring out(text, static_cast<size_t>(size));
  PyMem_Free(text);
  return out;
}

int PyList_Append2(PyObject* pList, PyObject* pItem) {
  // A null item counts as a failed append, so a caller can pass a conversion's result straight in
  // and test once.
  if (!pItem) return -1;
  const int rc = PyList_Append(pList, pItem);
  Py_DECREF(pItem);
  return rc;
}

std::wstring RemoveSlash(const std::wstring& text) {
  if (!text.empty() && text.back() == L'\\') return text.substr(0, text.size() - 1);
  return text;
}

BOOL CheckValidFolder(const wchar_t*) { return 1; }

namespace shellaction {

std::vector<std::string> PatternExtensions(std::string pattern) {
  // "*.jpg;*.png" becomes ".jpg;.png", then "jpg;png", and the split gives "jpg" and "png".
  for (char drop : {'*', '.'}) {
    std::string kept;
    for (char c : pattern) {
      if (c != drop) kept += c;
    }
    pattern.swap(kept);
  }
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = pattern.find(';', start);
    out.push_back(pattern.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

PyObject* PathResult(const std::string& path) {
  const std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(path.c_str());
  const std::string utf16 =
      CocoaHelper::convertUCS4LEToUCS2LE(wide.c_str(), static_cast<long>(wide.size() * sizeof(wchar_t)));
  // A fixed order keeps the decoder from taking a leading U+FEFF as a byte order mark and dropping
  // it.
  int order = -1;  // little-endian
  return PyUnicode_DecodeUTF16(utf16.data(), static_cast<Py_ssize_t>(utf16.size()), nullptr, &order);
}

}  // namespace shellaction
