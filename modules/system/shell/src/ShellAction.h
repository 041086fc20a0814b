// The shell module _PyShellAction: open, save and folder panels (over the
// panel layer, platform/panels), the fixed-answer file stubs and Copier.
// Everything runs on the calling thread with the interpreter lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definitions/VxBaseTypes.h"
#include "support/PyCallback.h"

typedef struct _object PyObject;
typedef uint32_t DWORD;
typedef void* HWND;  // the parent window: ignored

// Results are new references; None for a cancelled panel.
PyObject* BrowseForFolder(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pArg1 = nullptr,
                          PyObject* pArg2 = nullptr, PyObject* pArg3 = nullptr);
PyObject* BrowseForFile(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pStartFolder = nullptr,
                        PyObject* pFilterList = nullptr, PyObject* pArg = nullptr, BOOL bSave = 0,
                        const WCHAR* wszDefaultName = nullptr);
PyObject* OpenFileDialog(HWND hWnd, PyObject* pFilterList, const WCHAR* wszTitle = nullptr, DWORD dwFlags = 0,
                         PyObject* pStartFolder = nullptr, BOOL bIgnored = 0, const WCHAR* wszDefaultName = nullptr);
PyObject* OpenSaveAsSingleFileDialog(HWND hWnd, PyObject* pFilterList, const WCHAR* wszTitle,
                                     PyObject* pStartFolder, const WCHAR* wszDefaultName);
PyObject* BrowseForFolderSDK(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pArg1 = nullptr,
                             PyObject* pArg2 = nullptr, PyObject* pArg3 = nullptr);
PyObject* GetFolderNameList(const WCHAR* wszFolder);
PyObject* GetFileNameList(const WCHAR* wszFolder);
PyObject* HTMLHelp(const WCHAR* wszTopic);

class Copier : public PyCallback {
 public:
  Copier() = default;
  virtual ~Copier() = default;
  // Nothing is copied: the byte string "Copy Fail".
  PyObject* Copy(const WCHAR* wszSource, const WCHAR* wszTarget);
  void SetCallback(PyObject* pCallable);
};

// Conversions of the module.
PyObject* W2U(const wchar_t* wszText);  // null: None
std::wstring U2W(PyObject* pText);       // not a str: empty
// Appends and gives up the caller's reference to `pItem`.
int PyList_Append2(PyObject* pList, PyObject* pItem);
// Removes one trailing backslash.
std::wstring RemoveSlash(const std::wstring& text);
BOOL CheckValidFolder(const wchar_t* wszPath);

namespace shellaction {

// The extensions of a filter pattern: every "*" removed, then every ".",
// then split at ";" ("*.*" gives one empty extension).
std::vector<std::string> PatternExtensions(std::string pattern);

// A path chosen in a panel (UTF-8) as a str, through UTF-16.
PyObject* PathResult(const std::string& path);

}  // namespace shellaction
