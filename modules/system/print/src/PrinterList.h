// The process-wide printer list and the operations that fill and search it.
// Every failing printing call prints a [PMASSERT] line to standard output
// and the building goes on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Draw2D.h"
#include "PrintRecords.h"
#include "support/PyCallback.h"

// A page rectangle in points, origin at the bottom left.
struct PrintPageRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The print job: the printer, paper, orientation and resolution a script
// chose (PrintJob.cpp), and the process-wide printer list it works from.
class PyPrinter : public PyCallback {
 public:
  PyPrinter();
  ~PyPrinter() override;

  void Init(PyObject* pDict);
  void setOrientation(PyObject* pDict);
  void SetResolution(int nDpi);
  void SetPaperSizeByName(const wchar_t* wszName);
  // New reference: a list of str, or None for a printer not in the list.
  PyObject* GetPaperNameList();
  // New reference: a dictionary, empty for an unknown printer or paper.
  PyObject* QueryProperty(PyObject* pDict);
  // Runs the page-layout panel (platform/Panels.h); new reference: an empty
  // dictionary, whether it was confirmed or cancelled (the choice is not
  // read).
  PyObject* popupPrintDlg(PyObject* pIgnored);
  // A document of `nPages` pages named `wszName`; nothing for 0 or fewer.
  void StartDoc(int nPages, const wchar_t* wszName);
  void StartPage();
  void EndPage();
  void EndDoc();
  void AbortDoc();
  // Places an image file on the open page; always 1.
  int printImage(PyObject* pDict);

  std::wstring m_strPrinterName;
  std::wstring m_strPaperName;
  uint16_t m_nOrientation = vxprint::kPMPortrait;
  int32_t m_nResolution = 0;
  vxprint::PMPrintSession m_pmSession = nullptr;
  vxprint::PMPageFormat m_pmPageFormat = nullptr;
  vxprint::PMPrintSettings m_pmPrintSettings = nullptr;
  vxdraw::BitmapContext* m_cgContext = nullptr;  // the session's
  PrintPageRect m_pmRect;

  static std::vector<PRINTERINFO> s_vPrinter;

  static void sfn_GenPrinterList();
  static void sfn_GenPaperList(PMPrinter printer, std::vector<PAPERINFO>& list);
  static void sfn_GenPapeFormatList(PMPrinter printer, std::vector<PAGEFORMATINFO>& list);
  static void sfn_GenMimeTypeList(PMPrinter printer, std::vector<CFStringRef>& list);
  // The first printer of the list whose name equals `name` exactly; empty
  // when none.
  static PMPrinter sfn_GetPrinterByName(const wchar_t* name);

 private:
  void mfn_CreatePMResource();
  void mfn_DeletePMResource();
};

// Prints the [PMASSERT] line of a failing printing call.
void PrintCheck(vxprint::OSStatus status);

// The name of the first default printer of the current list, or empty (and
// false) when there is none.
bool DefaultPrinterName(std::wstring* pName);
// Wide text of a string (empty for nil).
std::wstring CFTOW(const CFStringRef& text);
CFStringRef WTOCF(const wchar_t* text);

// Diagnostic dumps to `out` (standard output by default).
void dfn_PrinterList(const std::vector<PRINTERINFO>& list, FILE* out = stdout);
void dfn_PaperList(const std::vector<PAPERINFO>& list, FILE* out = stdout);
void dfn_PapeFormatList(const std::vector<PAGEFORMATINFO>& list, FILE* out = stdout);
void dfn_MimeTypeList(const std::vector<CFStringRef>& list, FILE* out = stdout);

// A dictionary's values as the print job reads them: a missing key or a
// value of another kind reads as `fallback`. Texts are cut to 255
// characters. The caller holds the interpreter lock.
std::wstring PrintDictText(PyObject* pDict, const char* key);
long PrintDictInt(PyObject* pDict, const char* key, long fallback);
float PrintDictFloat(PyObject* pDict, const char* key);
