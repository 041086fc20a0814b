// The process-wide printer list and the operations that fill and search it.
// Every failing printing call prints a [PMASSERT] line to standard output
// and the building goes on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "PrintRecords.h"

class PyPrinter {
 public:
  static std::vector<PRINTERINFO> s_vPrinter;

  static void sfn_GenPrinterList();
  static void sfn_GenPaperList(PMPrinter printer, std::vector<PAPERINFO>& list);
  static void sfn_GenPapeFormatList(PMPrinter printer, std::vector<PAGEFORMATINFO>& list);
  static void sfn_GenMimeTypeList(PMPrinter printer, std::vector<CFStringRef>& list);
  // The first printer of the list whose name equals `name` exactly; empty
  // when none.
  static PMPrinter sfn_GetPrinterByName(const wchar_t* name);
};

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
