#include "Printing.h"

#include <cstdlib>
#include <mutex>

namespace vxprint {

class PMPaperObj : public PMObject {
 public:
  PaperRecord record;
  StringRef id, name, printerId;
};

class PMPrinterObj : public PMObject {
 public:
  ~PMPrinterObj() override {
    for (PMPaper paper : papers) PMRelease(paper);
  }
  StringRef name;
  bool isDefault = false;
  std::vector<PMPaper> papers;  // owned references
  std::vector<PMResolution> resolutions;
  std::vector<StringRef> mimeTypes;
};

class PMPageFormatObj : public PMObject {
 public:
  ~PMPageFormatObj() override { PMRelease(paper); }
  PMPaper paper = nullptr;  // owned reference
  StringRef printerId;
  PMOrientation orientation = kPMPortrait;
  double scale = 100;
  PMRect pageRect{}, paperRect{};
};

class PMPrintSettingsObj : public PMObject {};
class PMPrintSessionObj : public PMObject {};

namespace {

std::mutex g_mutex;
std::shared_ptr<PrintProvider> g_provider;
std::string g_failingCall;
OSStatus g_failingStatus = 0;

StringRef Str(const std::string& utf8) {
  StringRef s = vxsys::PlatformString::FromUtf8(utf8.data(), utf8.size());
  return s ? s : vxsys::PlatformString::Empty();
}

bool Fails(const char* call, OSStatus* pStatus) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_failingStatus == 0 || g_failingCall != call) return false;
  *pStatus = g_failingStatus;
  return true;
}

#define VX_PM_FAILS(name)               \
  do {                                  \
    OSStatus failure = 0;               \
    if (Fails(name, &failure)) return failure; \
  } while (0)

std::vector<PrinterRecord> ProviderPrinters() {
  std::shared_ptr<PrintProvider> provider;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    provider = g_provider;
  }
  if (provider) return provider->Printers();
  const char* spool = std::getenv("VX_PRINT_SPOOL");
  if (spool && *spool) return ReadSpoolPrinters(spool);
  return ReadCupsPrinters();
}

}  // namespace

std::shared_ptr<PrintProvider> SetPrintProvider(std::shared_ptr<PrintProvider> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_provider, provider);
  return provider;
}

void SetFailingCallForTest(const std::string& call, OSStatus status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failingCall = call;
  g_failingStatus = status;
}

namespace {

OSStatus Retain(PMObject* object) {
  if (!object) return kPMInvalidParameter;
  ++object->m_refs;
  return kPMNoError;
}

OSStatus Release(PMObject* object) {
  if (!object) return kPMInvalidParameter;
  if (--object->m_refs == 0) delete object;
  return kPMNoError;
}

}  // namespace

#define VX_PM_COUNTED(T) \
  OSStatus PMRetain(T object) { return Retain(object); } \
  OSStatus PMRelease(T object) { return Release(object); }
VX_PM_COUNTED_TYPES(VX_PM_COUNTED)
#undef VX_PM_COUNTED

OSStatus PMServerCreatePrinterList(PMServer, std::vector<PMPrinter>* pPrinters) {
  if (!pPrinters) return kPMInvalidParameter;
  pPrinters->clear();
  VX_PM_FAILS("PMServerCreatePrinterList");
  for (const PrinterRecord& record : ProviderPrinters()) {
    auto* printer = new PMPrinterObj;
    printer->name = Str(record.name);
    printer->isDefault = record.isDefault;
    printer->resolutions = record.resolutions;
    for (const std::string& type : record.mimeTypes) printer->mimeTypes.push_back(Str(type));
    for (const PaperRecord& paperRecord : record.papers) {
      auto* paper = new PMPaperObj;
      paper->record = paperRecord;
      paper->id = Str(paperRecord.id);
      paper->name = Str(paperRecord.name);
      paper->printerId = printer->name;
      printer->papers.push_back(paper);
    }
    pPrinters->push_back(printer);
  }
  return kPMNoError;
}

StringRef PMPrinterGetName(PMPrinter printer) { return printer ? printer->name : nullptr; }
bool PMPrinterIsDefault(PMPrinter printer) { return printer && printer->isDefault; }

OSStatus PMPrinterGetPaperList(PMPrinter printer, std::vector<PMPaper>* pPapers) {
  if (!printer || !pPapers) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrinterGetPaperList");
  *pPapers = printer->papers;
  return kPMNoError;
}

OSStatus PMPrinterGetPrinterResolutionCount(PMPrinter printer, uint32_t* pCount) {
  if (!printer || !pCount) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrinterGetPrinterResolutionCount");
  *pCount = static_cast<uint32_t>(printer->resolutions.size());
  return kPMNoError;
}

OSStatus PMPrinterGetIndexedPrinterResolution(PMPrinter printer, uint32_t index, PMResolution* pResolution) {
  if (!printer || !pResolution) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrinterGetIndexedPrinterResolution");
  if (index < 1 || index > printer->resolutions.size()) return kPMIndexOutOfRange;
  *pResolution = printer->resolutions[index - 1];
  return kPMNoError;
}

OSStatus PMPrinterGetMimeTypes(PMPrinter printer, PMPrintSettings, std::vector<StringRef>* pTypes) {
  if (!printer || !pTypes) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrinterGetMimeTypes");
  *pTypes = printer->mimeTypes;
  return kPMNoError;
}

#define VX_PAPER_GET(fn, type, expr)              \
  OSStatus fn(PMPaper paper, type* pOut) {        \
    if (!paper || !pOut) return kPMInvalidParameter; \
    VX_PM_FAILS(#fn);                             \
    *pOut = (expr);                               \
    return kPMNoError;                            \
  }
VX_PAPER_GET(PMPaperGetID, StringRef, paper->id)
VX_PAPER_GET(PMPaperGetPrinterID, StringRef, paper->printerId)
VX_PAPER_GET(PMPaperGetWidth, double, paper->record.width)
VX_PAPER_GET(PMPaperGetHeight, double, paper->record.height)
VX_PAPER_GET(PMPaperGetMargins, PMPaperMargins, paper->record.margins)
#undef VX_PAPER_GET

OSStatus PMPaperCreateLocalizedName(PMPaper paper, PMPrinter, StringRef* pName) {
  if (!paper || !pName) return kPMInvalidParameter;
  VX_PM_FAILS("PMPaperCreateLocalizedName");
  *pName = paper->name;
  return kPMNoError;
}

OSStatus PMCreateSession(PMPrintSession* pSession) {
  if (!pSession) return kPMInvalidParameter;
  VX_PM_FAILS("PMCreateSession");
  *pSession = new PMPrintSessionObj;
  return kPMNoError;
}

OSStatus PMCreatePrintSettings(PMPrintSettings* pSettings) {
  if (!pSettings) return kPMInvalidParameter;
  VX_PM_FAILS("PMCreatePrintSettings");
  *pSettings = new PMPrintSettingsObj;
  return kPMNoError;
}

OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings) {
  if (!session || !settings) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionDefaultPrintSettings");
  return kPMNoError;
}

OSStatus PMSessionCreatePageFormatList(PMPrintSession session, PMPrinter printer,
                                       std::vector<PMPageFormat>* pFormats) {
  if (!session || !printer || !pFormats) return kPMInvalidParameter;
  pFormats->clear();
  VX_PM_FAILS("PMSessionCreatePageFormatList");
  for (PMPaper paper : printer->papers) {
    auto* format = new PMPageFormatObj;
    PMRetain(paper);
    format->paper = paper;
    format->printerId = printer->name;
    const PaperRecord& p = paper->record;
    const PMPaperMargins& m = p.margins;
    format->pageRect = {0, 0, p.height - m.top - m.bottom, p.width - m.left - m.right};
    format->paperRect = {-m.top, -m.left, p.height - m.top, p.width - m.left};
    pFormats->push_back(format);
  }
  return kPMNoError;
}

#define VX_FORMAT_GET(fn, type, expr)              \
  OSStatus fn(PMPageFormat format, type* pOut) {   \
    if (!format || !pOut) return kPMInvalidParameter; \
    VX_PM_FAILS(#fn);                              \
    *pOut = (expr);                                \
    return kPMNoError;                             \
  }
VX_FORMAT_GET(PMGetPageFormatPaper, PMPaper, format->paper)
VX_FORMAT_GET(PMPageFormatGetPrinterID, StringRef, format->printerId)
VX_FORMAT_GET(PMGetOrientation, PMOrientation, format->orientation)
VX_FORMAT_GET(PMGetScale, double, format->scale)
VX_FORMAT_GET(PMGetAdjustedPageRect, PMRect, format->pageRect)
VX_FORMAT_GET(PMGetAdjustedPaperRect, PMRect, format->paperRect)
VX_FORMAT_GET(PMGetUnadjustedPageRect, PMRect, format->pageRect)
VX_FORMAT_GET(PMGetUnadjustedPaperRect, PMRect, format->paperRect)
#undef VX_FORMAT_GET

}  // namespace vxprint
