// Conversions between the agent's script arguments and results and the
// engine's records: id lists, UTF-8 texts, the engine's string arrays, and
// the face, guess and group dictionaries.
#pragma once

#include <Python.h>

#include <cstddef>
#include <vector>

#include "face/include/FaceRecog.h"
#include "support/CocoaHelper.h"

namespace orlin {

// The export's answers.
enum : int { EXPORT_OK = 0, EXPORT_NO_SPACE = 1, EXPORT_FAIL = 2 };

// The size of the engine's fixed text fields (paths, folder names).
inline constexpr size_t kTextFieldSize = 512;

// Copies the first `count` items of `list` into `array`. A null array or
// list, or an item that is not an int, raises RuntimeError, prints it (which
// clears it) and gives false.
bool CopyPyListToArray(int* array, int count, PyObject* list);

// A face id list checked as the tagging methods check it: a list (or a
// subclass) of 1 or more ints. Each failed check writes its line ("the
// <name> parameter must be of list type.", "Abnormal list count." or
// `copyLine`, each after "[<method>][Failed!]") and gives false.
bool FaceIdList(const char* method, const char* name, const char* copyLine, PyObject* list, std::vector<int>& ids);

// A script's wide text as UTF-8. Null when the text is null or has no UTF-8
// form (a lone surrogate).
class Utf8Text {
 public:
  explicit Utf8Text(const wchar_t* text) : m_utf8(text) {}
  const char* get() const { return m_utf8.m_pszPath; }
  explicit operator bool() const { return m_utf8.m_pszPath != nullptr; }
  // True when the text fits a fixed field with its terminator.
  bool FitsField() const;

 private:
  MacUtil::Utf8 m_utf8;
};

// Copies `text` (null as empty) into a fixed field of kTextFieldSize bytes;
// false, leaving the field empty, when it does not fit whole.
bool CopyToField(char (&field)[kTextFieldSize], const char* text);

// An engine string array made by CreateSVStrings and given back through
// ReleaseSVStrings when the guard goes, on every path.
class SVStringArray {
 public:
  explicit SVStringArray(IFaceRecog* engine) : m_engine(engine) {}
  ~SVStringArray();
  SVStringArray(const SVStringArray&) = delete;
  SVStringArray& operator=(const SVStringArray&) = delete;
  HRESULT Create(int count) { return m_engine->CreateSVStrings(&m_strings, count); }
  SV_String* get() const { return m_strings; }

 private:
  IFaceRecog* m_engine;
  SV_String* m_strings = nullptr;
};

// Unicode from an engine text read up to `size` bytes or its first NUL,
// whichever comes first; invalid bytes kept as escapes. A new reference.
PyObject* TextFromEngine(const char* text, size_t size);
PyObject* TextFromEngine(const SV_String& text);

// The script shapes of the engine's records (new references; null only
// when the interpreter ran out of memory).
PyObject* WrapFaceInfoAsADict(const FR_FaceInfo& face);
PyObject* WrapFaceInfosAsListOfDict(const FR_FaceInfo* faces, int count);
PyObject* WrapGuessItemAsADict(const FR_GuessItem& guess);
PyObject* WrapGroupInfosAsListOfDict(const FR_GroupInfo* groups, int count);
PyObject* WrapSearchItemAsADict(const FR_SearchItem& item);
// A list of ints.
PyObject* IntList(const int* values, int count);

}  // namespace orlin
