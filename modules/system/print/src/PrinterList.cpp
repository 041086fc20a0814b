#include "PrinterList.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

std::vector<PRINTERINFO> PyPrinter::s_vPrinter;

void PrintCheck(vxprint::OSStatus status) {
  if (status != vxprint::kPMNoError) {
    std::printf("\x1b[1;35m[PMASSERT]:%d\x1b[0m\n", static_cast<int>(status));
    std::fflush(stdout);
  }
}

namespace {

void Check(vxprint::OSStatus status) { PrintCheck(status); }

// The characters of the bytes 0x80 to 0xFF in the Mac Roman encoding.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// A string in the Mac Roman encoding, as the dumps print it; a character
// the encoding lacks is written as '?'. Empty for nil.
std::string MacRoman(const CFStringRef& text) {
  std::string out;
  if (!text) return out;
  for (char32_t c : text->Utf32()) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* hit = std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), c);
    out += hit == std::end(kMacRomanHigh) ? '?' : static_cast<char>(0x80 + (hit - kMacRomanHigh));
  }
  return out;
}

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
    std::fprintf(out, "  name:%s, \n\tpaperid=%s, \n\tprinterid=%s, \n\tWxH=(%.2fx%.2f)\n", MacRoman(p.name).c_str(),
                 MacRoman(p.paperId).c_str(), MacRoman(p.printerId).c_str(), p.width, p.height);
    std::fprintf(out, "  \t[L T R B]=[%.2f %.2f %.2f %.2f]\n", p.left, p.top, p.right, p.bottom);
  }
}

void dfn_PapeFormatList(const std::vector<PAGEFORMATINFO>& list, FILE* out) {
  std::fprintf(out, "=== PAGEFORMAT INFO: [Size=%d]===\n", static_cast<int>(list.size()));
  for (const PAGEFORMATINFO& f : list) {
    CFStringRef paperId;
    if (f.paper) Check(vxprint::PMPaperGetID(f.paper.get(), &paperId));
    std::fprintf(out, "  paperid:%s\n", MacRoman(paperId).c_str());
    std::fprintf(out, "  printerid:%s\n", MacRoman(f.printerId).c_str());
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
  for (const CFStringRef& type : list) std::fprintf(out, "  %s\n", MacRoman(type).c_str());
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
