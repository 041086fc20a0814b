#include "PrinterList.h"

#include <cwchar>

std::vector<PRINTERINFO> PyPrinter::s_vPrinter;

void PrintCheck(vxprint::OSStatus status) {
  if (status != vxprint::kPMNoError) {
    std::printf("\x1b[1;35m[PMASSERT]:%d\x1b[0m\n", static_cast<int>(status));
    std::fflush(stdout);
  }
}

namespace {

void Check(vxprint::OSStatus status) { PrintCheck(status); }

std::string Utf8(const CFStringRef& text) { return text ? text->Utf8() : std::string(); }

void Rect(vxprint::OSStatus (*get)(vxprint::PMPageFormat, vxprint::PMRect*), vxprint::PMPageFormat format,
          PMRectRecord* pOut) {
  vxprint::PMRect r{0, 0, 0, 0};
  Check(get(format, &r));
  *pOut = {r.top, r.left, r.bottom, r.right};
}

// A temporary session with default print settings, released at the end.
struct DefaultSettings {
  DefaultSettings() {
    Check(vxprint::PMCreateSession(&session));
    Check(vxprint::PMCreatePrintSettings(&settings));
    if (session && settings) Check(vxprint::PMSessionDefaultPrintSettings(session, settings));
  }
  ~DefaultSettings() {
    if (settings) vxprint::PMRelease(settings);
    if (session) vxprint::PMRelease(session);
  }
  vxprint::PMPrintSession session = nullptr;
  vxprint::PMPrintSettings settings = nullptr;
};

}  // namespace

std::wstring CFTOW(const CFStringRef& text) {
  if (!text) return std::wstring();
  const std::u32string& u = text->Utf32();
  return std::wstring(u.begin(), u.end());
}

CFStringRef WTOCF(const wchar_t* text) {
  if (!text) return vxsys::PlatformString::Empty();
  return vxsys::PlatformString::FromUtf32(reinterpret_cast<const char32_t*>(text), std::wcslen(text));
}

void PyPrinter::sfn_GenPaperList(PMPrinter printer, std::vector<PAPERINFO>& list) {
  list.clear();
  std::vector<vxprint::PMPaper> papers;
  Check(vxprint::PMPrinterGetPaperList(printer.get(), &papers));
  for (vxprint::PMPaper paper : papers) {
    PAPERINFO info;
    info.paper = ::PMPaper(paper);
    Check(vxprint::PMPaperGetID(paper, &info.paperId));
    Check(vxprint::PMPaperGetPrinterID(paper, &info.printerId));
    Check(vxprint::PMPaperGetWidth(paper, &info.width));
    Check(vxprint::PMPaperGetHeight(paper, &info.height));
    vxprint::PMPaperMargins m{0, 0, 0, 0};
    Check(vxprint::PMPaperGetMargins(paper, &m));
    info.top = m.top;
    info.left = m.left;
    info.bottom = m.bottom;
    info.right = m.right;
    Check(vxprint::PMPaperCreateLocalizedName(paper, printer.get(), &info.name));
    list.push_back(std::move(info));
  }
}

void PyPrinter::sfn_GenPapeFormatList(PMPrinter printer, std::vector<PAGEFORMATINFO>& list) {
  list.clear();
  DefaultSettings defaults;
  std::vector<vxprint::PMPageFormat> formats;
  if (defaults.session) Check(vxprint::PMSessionCreatePageFormatList(defaults.session, printer.get(), &formats));
  for (vxprint::PMPageFormat format : formats) {
    PAGEFORMATINFO info;
    info.pageFormat = ::PMPageFormat::Adopt(format);
    vxprint::PMPaper paper = nullptr;
    Check(vxprint::PMGetPageFormatPaper(format, &paper));
    info.paper = ::PMPaper(paper);
    Check(vxprint::PMPageFormatGetPrinterID(format, &info.printerId));
    Check(vxprint::PMGetOrientation(format, &info.orientation));
    Check(vxprint::PMGetScale(format, &info.scale));
    Rect(vxprint::PMGetAdjustedPageRect, format, &info.pageRect);
    Rect(vxprint::PMGetAdjustedPaperRect, format, &info.paperRect);
    Rect(vxprint::PMGetUnadjustedPageRect, format, &info.unadjustedPageRect);
    Rect(vxprint::PMGetUnadjustedPaperRect, format, &info.unadjustedPaperRect);
    list.push_back(std::move(info));
  }
}

void PyPrinter::sfn_GenMimeTypeList(PMPrinter printer, std::vector<CFStringRef>& list) {
  list.clear();
  DefaultSettings defaults;
  std::vector<CFStringRef> types;
  Check(vxprint::PMPrinterGetMimeTypes(printer.get(), defaults.settings, &types));
  for (CFStringRef& type : types) list.push_back(std::move(type));
}

void PyPrinter::sfn_GenPrinterList() {
  s_vPrinter.clear();
  std::vector<vxprint::PMPrinter> printers;
  Check(vxprint::PMServerCreatePrinterList(vxprint::kPMServerLocal, &printers));
  for (vxprint::PMPrinter handle : printers) {
    PRINTERINFO info;
    info.printer = ::PMPrinter::Adopt(handle);
    sfn_GenPaperList(info.printer, info.papers);
    sfn_GenPapeFormatList(info.printer, info.pageFormats);
    sfn_GenMimeTypeList(info.printer, info.mimeTypes);
    uint32_t count = 0;
    Check(vxprint::PMPrinterGetPrinterResolutionCount(handle, &count));
    for (uint32_t i = 1; i <= count; ++i) {
      PMResolution resolution{0, 0};
      // Appended even when the call failed (then 0 × 0).
      Check(vxprint::PMPrinterGetIndexedPrinterResolution(handle, i, &resolution));
      info.resolutions.push_back(resolution);
    }
    s_vPrinter.push_back(std::move(info));
  }
}

PMPrinter PyPrinter::sfn_GetPrinterByName(const wchar_t* name) {
  const CFStringRef wanted = WTOCF(name);
  if (!wanted) return PMPrinter();
  for (const PRINTERINFO& info : s_vPrinter) {
    const CFStringRef have = vxprint::PMPrinterGetName(info.printer.get());
    if (have && have->Utf32() == wanted->Utf32()) return info.printer;
  }
  return PMPrinter();
}

bool DefaultPrinterName(std::wstring* pName) {
  for (const PRINTERINFO& info : PyPrinter::s_vPrinter) {
    if (vxprint::PMPrinterIsDefault(info.printer.get())) {
      *pName = CFTOW(vxprint::PMPrinterGetName(info.printer.get()));
      return true;
    }
  }
  return false;
}

void dfn_PaperList(const std::vector<PAPERINFO>& list, FILE* out) {
  std::fprintf(out, "=== PAPER INFO: [Size=%d]===\n", static_cast<int>(list.size()));
  for (const PAPERINFO& p : list) {
    std::fprintf(out, "  name:%s, \n\tpaperid=%s, \n\tprinterid=%s, \n\tWxH=(%.2fx%.2f)\n", Utf8(p.name).c_str(),
                 Utf8(p.paperId).c_str(), Utf8(p.printerId).c_str(), p.width, p.height);
    std::fprintf(out, "  \t[L T R B]=[%.2f %.2f %.2f %.2f]\n", p.left, p.top, p.right, p.bottom);
  }
}

void dfn_PapeFormatList(const std::vector<PAGEFORMATINFO>& list, FILE* out) {
  std::fprintf(out, "=== PAGEFORMAT INFO: [Size=%d]===\n", static_cast<int>(list.size()));
  for (const PAGEFORMATINFO& f : list) {
    CFStringRef paperId;
    if (f.paper) Check(vxprint::PMPaperGetID(f.paper.get(), &paperId));
    std::fprintf(out, "  paperid:%s\n", Utf8(paperId).c_str());
    std::fprintf(out, "  printerid:%s\n", Utf8(f.printerId).c_str());
    std::fprintf(out, "  scale:%f\n", f.scale);
    std::fprintf(out, "  orientation:%d\n", static_cast<int>(f.orientation));
    const std::pair<const char*, const PMRectRecord*> rects[] = {{"     PageRect[L T R B]=[", &f.pageRect},
                                                                 {"    PaperRect[L T R B]=[", &f.paperRect},
                                                                 {"   unPageRect[L T R B]=[", &f.unadjustedPageRect},
                                                                 {"  unPaperRect[L T R B]=[", &f.unadjustedPaperRect}};
    for (const auto& r : rects) {
      std::fprintf(out, "%s%.2f %.2f %.2f %.2f]\n", r.first, r.second->left, r.second->top, r.second->right,
                   r.second->bottom);
    }
  }
}

void dfn_MimeTypeList(const std::vector<CFStringRef>& list, FILE* out) {
  std::fprintf(out, "=== MIMETYPE INFO: [Size=%d]===\n", static_cast<int>(list.size()));
  for (const CFStringRef& type : list) std::fprintf(out, "  %s\n", Utf8(type).c_str());
}

void dfn_PrinterList(const std::vector<PRINTERINFO>& list, FILE* out) {
  std::fprintf(out, "=== PRINTER INFO: [Size=%d]===\n", static_cast<int>(list.size()));
  for (const PRINTERINFO& info : list) {
    for (const PMResolution& r : info.resolutions) std::fprintf(out, "  (HxV)=(%.2fx%.2f)\n", r.hRes, r.vRes);
    dfn_PaperList(info.papers, out);
    dfn_PapeFormatList(info.pageFormats, out);
    dfn_MimeTypeList(info.mimeTypes, out);
  }
}
