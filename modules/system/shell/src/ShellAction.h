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

// ---- clipboard ----

namespace vxarchive {
struct ArchivedObject;
}

enum { QEL_CF_NONE = 0, QEL_CF_BUFFER = 1, QEL_CF_DATA = 2, QEL_CF_PLAIN_TEXT = 3, QEL_CF_ATTRIBUTED_TEXT = 4 };

// The private clipboard target of layer data.
extern const char* const QELLayerDataType;

// Layer data: its type and content, archived under the keys "type" and
// "content" with the class chain QEL_CustomData, NSObject.
class QEL_CustomData {
 public:
  std::wstring dataType;
  std::wstring dataContent;
  void encodeWithCoder(vxarchive::ArchivedObject* pCoder) const;
  // False unless the root class is QEL_CustomData with both strings.
  bool initWithCoder(const vxarchive::ArchivedObject& coder);
};

int SetClipBoardString(HWND hWnd, const WCHAR* wszText, char* szIgnored = nullptr);
PyObject* GetClipBoardString(HWND hWnd);
// Content: bytes holding UTF-8, or a str.
int SetClipBoardCustomData(HWND hWnd, const WCHAR* wszType, PyObject* pContent, const WCHAR* wszText = nullptr);
PyObject* GetClipBoardCustomData(HWND hWnd, const WCHAR* wszType);
int HasQELClipboardFormat();
int ClearClipboard(HWND hWnd);

namespace shellaction {

// The extensions of a filter pattern: every "*" removed, then every ".",
// then split at ";" ("*.*" gives one empty extension).
std::vector<std::string> PatternExtensions(std::string pattern);

// A path chosen in a panel (UTF-8) as a str, through UTF-16.
PyObject* PathResult(const std::string& path);

}  // namespace shellaction
