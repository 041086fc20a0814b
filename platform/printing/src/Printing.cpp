/*
 * Implements the counted print objects and drives a document from its opening to its submission.
 * Printer lists are snapshots: provider records are copied into printers and papers, and later
 * changes at the provider do not reach them. A session collects one job at a time: beginning a
 * document opens a temporary PDF and copies the settings, pages are drawn through a borrowed
 * context, and ending the document hands the file and the page images to the provider. The
 * provider and the test seam are process-wide and guarded by one mutex; the objects themselves
 * have no lock.
 */
#include "platform/Printing.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/Draw2D.h"
#include "platform/PdfDocument.h"

namespace vxprint {

class PMPaperObj : public PMObject {
 public:
  // Supplies the measures; the strings beside it are converted once, so that the getters can hand
  // out references without converting again.
  PaperRecord record;
  StringRef id, name, printerId;
};

class PMPrinterObj : public PMObject {
 public:
  // Papers retained elsewhere outlive the printer; they carry its name in printerId rather than a
  // pointer back to it.
  ~PMPrinterObj() override {
    for (PMPaper paper : papers) PMRelease(paper);
  }
  StringRef name;
  bool isDefault = false;
  std::vector<PMPaper> papers;  // owned references
  std::vector<PMResolution> resolutions;
  std::vector<StringRef> mimeTypes;
  uint32_t firstPage = 1, lastPage = 9999;
};

class PMPageFormatObj : public PMObject {
 public:
  // PMRelease answers kPMInvalidParameter for null and does nothing else, so a format without
  // paper needs no check here.
  ~PMPageFormatObj() override { PMRelease(paper); }
  PMPaper paper = nullptr;  // owned reference
  StringRef printerId;
  PMOrientation orientation = kPMPortrait;
  double scale = 100;
  // Both rectangles share an origin at the top-left corner of the printable area, so paperRect
  // starts at negative coordinates when the paper has margins.
  PMRect pageRect{}, paperRect{};
};

class PMPrintSettingsObj : public PMObject {
 public:
  std::string jobName;
  PMResolution resolution{0, 0};
  uint32_t firstPage = 1, lastPage = 9999;
};

class PMPrintSessionObj : public PMObject {
 public:
  ~PMPrintSessionObj() override {
    Discard();
    PMRelease(printer);
  }
  // An unfinished document is thrown away with its file.
  void Discard() {
    // The document is destroyed before its file is unlinked, so nothing its destructor does with
    // the path can come after the removal.
    document.reset();
    if (!pdfPath.empty()) ::unlink(pdfPath.c_str());
    // An empty path means there is no file to remove, so a second call does nothing more.
    pdfPath.clear();
    pageOpen = false;
  }
  // Remembers failures only: a later success leaves the old status in place for PMSessionError.
  // The argument is returned so that callers can note and answer in one statement.
  OSStatus Note(OSStatus status) {
    if (status != kPMNoError) error = status;
    return status;
  }
  PMPrinter printer = nullptr;  // owned reference
  OSStatus error = kPMNoError;
  std::unique_ptr<vxdraw::PdfDocument> document;
  std::string pdfPath;
  PrintJob job;
  // Borrowed from the document, which gives it out in BeginPage; not to be used once EndPage has
  // been called.
  vxdraw::BitmapContext* page = nullptr;
  bool pageOpen = false;
};

namespace {

// Guards the provider pointer and the two test seam values below, but not the reference counts.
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
  // A zero status switches the seam off whatever name is stored, which is how
  // SetFailingCallForTest restores a call.
  if (g_failingStatus == 0 || g_failingCall != call) return false;
  *pStatus = g_failingStatus;
  return true;
}

// Returns from the function that uses it. It stands after the null checks and ahead of the main
// work, so an injected status leaves the print objects unchanged.
#define VX_PM_FAILS(name)               \
  do {                                  \
    OSStatus failure = 0;               \
    if (Fails(name, &failure)) return failure; \
  } while (0)

std::vector<PrinterRecord> ProviderPrinters() {
  std::shared_ptr<PrintProvider> provider;
  {
    // The lock covers just the copying of the pointer. The copy keeps the provider alive if
    // another is installed meanwhile, and Printers() can call back into functions that take
    // g_mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(g_mutex);
    provider = g_provider;
  }
  if (provider) return provider->Printers();
  const char* spool = std::getenv("VX_PRINT_SPOOL");
  if (spool && *spool) return ReadSpoolPrinters(spool);
  return ReadCupsPrinters();
}

}  // namespace

namespace {

// Chooses the target anew when the document ends, in the same order as ProviderPrinters. g_mutex
// must be free by the time of the hand-over, since SubmitCupsJob consults the test seam through
// CallFailsForTest, which locks it.
OSStatus SubmitJob(const PrintJob& job) {
  std::shared_ptr<PrintProvider> provider;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    provider = g_provider;
  }
  if (provider) return provider->Submit(job);
  const char* spool = std::getenv("VX_PRINT_SPOOL");
  if (spool && *spool) return WriteSpoolJob(spool, job);
  return SubmitCupsJob(job);
}

}  // namespace

std::shared_ptr<PrintProvider> SetPrintProvider(std::shared_ptr<PrintProvider> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // After the swap the parameter holds the former provider, so returning it passes that reference
  // to the caller instead of destroying the provider under the lock.
  std::swap(g_provider, provider);
  return provider;
}

void SetFailingCallForTest(const std::string& call, OSStatus status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failingCall = call;
  g_failingStatus = status;
}

bool CallFailsForTest(const char* call) {
  OSStatus ignored = 0;
  return Fails(call, &ignored);
}

namespace {

OSStatus Retain(PMObject* object) {
  if (!object) return kPMInvalidParameter;
  ++object->m_refs;
  return kPMNoError;
}

OSStatus Release(PMObject* object) {
  if (!object) return kPMInvalidParameter;
  // The virtual destructor lets this one function free every counted type; a printer or format
  // then releases its papers in turn.
  if (--object->m_refs == 0) delete object;
  return kPMNoError;
}

}  // namespace

#define VX_PM_COUNTED(T) \
  OSStatus PMRetain(T object) { return Retain(object); } \
  OSStatus PMRelease(T object) { return Release(object); }
// Must follow the class definitions: converting a handle to PMObject* needs the complete type. The
// destructors above rely on the header's declarations.
VX_PM_COUNTED_TYPES(VX_PM_COUNTED)
#undef VX_PM_COUNTED

OSStatus PMServerCreatePrinterList(PMServer, std::vector<PMPrinter>* pPrinters) {
  if (!pPrinters) return kPMInvalidParameter;
  // Clearing drops old pointers without releasing them, so references from an earlier call have to
  // be released beforehand. It precedes the test seam, so an injected failure leaves an empty
  // list.
  pPrinters->clear();
  VX_PM_FAILS("PMServerCreatePrinterList");
  for (const PrinterRecord& record : ProviderPrinters()) {
    auto* printer = new PMPrinterObj;
    printer->name = Str(record.name);
    printer->isDefault = record.isDefault;
    printer->resolutions = record.resolutions;
    printer->firstPage = record.firstPage;
    printer->lastPage = record.lastPage;
    for (const std::string& type : record.mimeTypes) printer->mimeTypes.push_back(Str(type));
    for (const PaperRecord& paperRecord : record.papers) {
      auto* paper = new PMPaperObj;
      paper->record = paperRecord;
      paper->id = Str(paperRecord.id);
      paper->name = Str(paperRecord.name);
      paper->printerId = printer->name;
      // The paper's initial reference (m_refs = 1) passes to the printer here, so no PMRetain is
      // needed.
      printer->papers.push_back(paper);
    }
    pPrinters->push_back(printer);
  }
  return kPMNoError;
}

StringRef PMPrinterGetName(PMPrinter printer) { return printer ? printer->name : nullptr; }
bool PMPrinterIsDefault(PMPrinter printer) { return printer && printer->isDefault; }

// The copied pointers carry no new references: a paper that must outlast its printer has to be
// retained by the caller.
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
  // With two resolutions, index 2 reads element 1, while 0 and 3 answer kPMIndexOutOfRange and
  // leave the output alone.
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
// The function's own name serves as its test seam name, so renaming a getter changes what tests
// have to pass.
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
  // The range comes from the session's current printer, so that printer has to be set before this
  // call for its defaults to count.
  settings->firstPage = session->printer ? session->printer->firstPage : 1;
  settings->lastPage = session->printer ? session->printer->lastPage : 9999;
  // Zero stands for no choice: SubmitCupsJob then leaves out the printer-resolution option.
  settings->resolution = {0, 0};
  return kPMNoError;
}

OSStatus PMSessionCreatePageFormatList(PMPrintSession session, PMPrinter printer,
                                       std::vector<PMPageFormat>* pFormats) {
  if (!session || !printer || !pFormats) return kPMInvalidParameter;
  pFormats->clear();
  VX_PM_FAILS("PMSessionCreatePageFormatList");
  for (PMPaper paper : printer->papers) {
    auto* format = new PMPageFormatObj;
    // The format holds its paper independently of the printer, which may be released first.
    PMRetain(paper);
    format->paper = paper;
    format->printerId = printer->name;
    const PaperRecord& p = paper->record;
    const PMPaperMargins& m = p.margins;
    // For a 612 by 792 paper with margins of 18 all round, pageRect becomes {0, 0, 756, 576} and
    // paperRect {-18, -18, 774, 594}, in the order top, left, bottom, right.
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
// The paper is lent without a retain; it lasts only while the format or another holder keeps it.
VX_FORMAT_GET(PMGetPageFormatPaper, PMPaper, format->paper)
VX_FORMAT_GET(PMPageFormatGetPrinterID, StringRef, format->printerId)
VX_FORMAT_GET(PMGetOrientation, PMOrientation, format->orientation)
VX_FORMAT_GET(PMGetScale, double, format->scale)
VX_FORMAT_GET(PMGetAdjustedPageRect, PMRect, format->pageRect)
VX_FORMAT_GET(PMGetAdjustedPaperRect, PMRect, format->paperRect)
VX_FORMAT_GET(PMGetUnadjustedPageRect, PMRect, format->pageRect)
VX_FORMAT_GET(PMGetUnadjustedPaperRect, PMRect, format->paperRect)
#undef VX_FORMAT_GET

namespace {

std::string Utf8Of(const StringRef& text) { return text ? text->Utf8() : std::string(); }

// The page's size in points for the format's paper and orientation.
void PageSize(PMPageFormat format, double* pWidth, double* pHeight) {
  *pWidth = 612;
  *pHeight = 792;
  if (format->paper) {
    *pWidth = format->paper->record.width;
    *pHeight = format->paper->record.height;
  }
  // Orientations 2 and 4 are the landscape ones, so a 612 by 792 paper gives a page 792 wide and
  // 612 high.
  if (format->orientation == 2 || format->orientation == 4) std::swap(*pWidth, *pHeight);
}

void FillFormat(PMPageFormat format, PMPaper paper) {
  // Retaining before releasing matters when the format already holds this same paper: the other
  // order could free it before it is stored again.
  if (paper) PMRetain(paper);
  PMRelease(format->paper);
  format->paper = paper;
  if (!paper) return;
  format->printerId = paper->printerId;
  const PaperRecord& p = paper->record;
  const PMPaperMargins& m = p.margins;
  format->pageRect = {0, 0, p.height - m.top - m.bottom, p.width - m.left - m.right};
  format->paperRect = {-m.top, -m.left, p.height - m.top, p.width - m.left};
}

}  // namespace

OSStatus PMSessionSetCurrentPMPrinter(PMPrintSession session, PMPrinter printer) {
  if (!session || !printer) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionSetCurrentPMPrinter");
  // Retained first for the same reason as in FillFormat: the session may hold the last reference
  // to this very printer.
  PMRetain(printer);
  PMRelease(session->printer);
  session->printer = printer;
  return kPMNoError;
}

OSStatus PMCreatePageFormat(PMPageFormat* pFormat) {
  if (!pFormat) return kPMInvalidParameter;
  VX_PM_FAILS("PMCreatePageFormat");
  *pFormat = new PMPageFormatObj;
  return kPMNoError;
}

OSStatus PMCreatePageFormatWithPMPaper(PMPageFormat* pFormat, PMPaper paper) {
  if (!pFormat || !paper) return kPMInvalidParameter;
  VX_PM_FAILS("PMCreatePageFormatWithPMPaper");
  *pFormat = new PMPageFormatObj;
  FillFormat(*pFormat, paper);
  return kPMNoError;
}

OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format) {
  if (!session || !format) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionDefaultPageFormat");
  // A null paper leaves the format without one, and PageSize then falls back to 612 by 792 points.
  FillFormat(format, session->printer && !session->printer->papers.empty() ? session->printer->papers[0] : nullptr);
  format->orientation = kPMPortrait;
  return kPMNoError;
}

OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool* pChanged) {
  if (!session || !format) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionValidatePageFormat");
  if (pChanged) *pChanged = false;
  return kPMNoError;
}

OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool* pChanged) {
  if (!session || !settings) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionValidatePrintSettings");
  if (pChanged) *pChanged = false;
  return kPMNoError;
}

OSStatus PMPrinterSetOutputResolution(PMPrinter printer, PMPrintSettings settings, const PMResolution* pResolution) {
  if (!printer || !settings || !pResolution) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrinterSetOutputResolution");
  settings->resolution = *pResolution;
  return kPMNoError;
}

OSStatus PMPrintSettingsSetJobName(PMPrintSettings settings, StringRef name) {
  if (!settings || !name) return kPMInvalidParameter;
  VX_PM_FAILS("PMPrintSettingsSetJobName");
  settings->jobName = Utf8Of(name);
  return kPMNoError;
}

OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, bool) {
  if (!format) return kPMInvalidParameter;
  VX_PM_FAILS("PMSetOrientation");
  // Refused values leave the format as it was. PageSize and SubmitCupsJob depend on this range
  // when they map the number.
  if (orientation < 1 || orientation > 4) return kPMInvalidParameter;
  format->orientation = orientation;
  return kPMNoError;
}

OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t* pFirst) {
  if (!settings || !pFirst) return kPMInvalidParameter;
  VX_PM_FAILS("PMGetFirstPage");
  *pFirst = settings->firstPage;
  return kPMNoError;
}

OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t* pLast) {
  if (!settings || !pLast) return kPMInvalidParameter;
  VX_PM_FAILS("PMGetLastPage");
  *pLast = settings->lastPage;
  return kPMNoError;
}

OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool) {
  if (!settings) return kPMInvalidParameter;
  VX_PM_FAILS("PMSetLastPage");
  settings->lastPage = last;
  return kPMNoError;
}

OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t first, uint32_t last) {
  // Pages count from 1 and a single page is a valid range: 3 to 3 passes, 0 to 3 and 5 to 4 do
  // not.
  if (!settings || first < 1 || last < first) return kPMInvalidParameter;
  VX_PM_FAILS("PMSetPageRange");
  settings->firstPage = first;
  settings->lastPage = last;
  return kPMNoError;
}

OSStatus PMSessionBeginCGDocumentNoDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format) {
  if (!session) return kPMInvalidParameter;
  if (!settings || !format) return session->Note(kPMInvalidParameter);
  VX_PM_FAILS("PMSessionBeginCGDocumentNoDialog");
  // One document at a time: a second begin would otherwise replace the open one and lose track of
  // its temporary file.
  if (session->document) return session->Note(kPMOutOfScope);
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vxprint-XXXXXX";
  // mkstemp fills in the X's in place and creates the file, which reserves the name; the
  // descriptor is not needed because PdfDocument works from the path.
  const int fd = ::mkstemp(&path[0]);
  if (fd < 0) return session->Note(kPMGeneralError);
  ::close(fd);
  session->document = vxdraw::PdfDocument::Create(path);
  if (!session->document) {
    ::unlink(path.c_str());
    return session->Note(kPMGeneralError);
  }
  // Set only once the document exists. From here on, removing the file falls to Discard or
  // PMSessionEndDocumentNoDialog.
  session->pdfPath = path;
  PrintJob& job = session->job;
  // Starts from an empty job so that no pages carry over. The values are copied, so changing the
  // settings, format or current printer afterwards does not alter this document's job.
  job = PrintJob();
  job.printer = Utf8Of(session->printer ? session->printer->name : nullptr);
  job.name = settings->jobName;
  job.paperId = format->paper ? format->paper->record.id : std::string();
  job.orientation = format->orientation;
  job.resolution = settings->resolution;
  job.firstPage = settings->firstPage;
  job.lastPage = settings->lastPage;
  return kPMNoError;
}

OSStatus PMSessionBeginPageNoDialog(PMPrintSession session, PMPageFormat format, const PMRect* pageFrame) {
  if (!session) return kPMInvalidParameter;
  if (!format || pageFrame) return session->Note(kPMInvalidParameter);
  VX_PM_FAILS("PMSessionBeginPageNoDialog");
  if (!session->document || session->pageOpen) return session->Note(kPMOutOfScope);
  double width = 0, height = 0;
  // The size comes from the format passed for this page, which may differ from the one the
  // document began with.
  PageSize(format, &width, &height);
  session->page = session->document->BeginPage(width, height);
  if (!session->page) return session->Note(kPMGeneralError);
  session->pageOpen = true;
  // Origin at the bottom left, y running up.
  vxdraw::Affine flip;
  // Maps y to height - y: on a page 792 high, y = 0 lands at 792, the bottom edge, and y = 792 at
  // 0, the top.
  flip.d = -1;
  flip.ty = height;
  session->page->Concat(flip);
  return kPMNoError;
}

OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, vxdraw::BitmapContext** pContext) {
  if (!session || !pContext) return kPMInvalidParameter;
  *pContext = nullptr;
  VX_PM_FAILS("PMSessionGetCGGraphicsContext");
  // Outside a page the caller gets null, already stored above, and the session notes
  // kPMOutOfScope.
  if (!session->pageOpen) return session->Note(kPMOutOfScope);
  *pContext = session->page;
  return kPMNoError;
}

OSStatus PMSessionEndPageNoDialog(PMPrintSession session) {
  if (!session) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionEndPageNoDialog");
  if (!session->pageOpen) return session->Note(kPMOutOfScope);
  std::vector<uint8_t> png;
  session->document->EndPage(&png);
  // Images are appended in the order the pages end, so their position in the vector is the page
  // order.
  session->job.pages.push_back(std::move(png));
  session->page = nullptr;
  session->pageOpen = false;
  return kPMNoError;
}

OSStatus PMSessionEndDocumentNoDialog(PMPrintSession session) {
  if (!session) return kPMInvalidParameter;
  VX_PM_FAILS("PMSessionEndDocumentNoDialog");
  if (!session->document) return session->Note(kPMOutOfScope);
  // A page still open is closed on the caller's behalf. It yields no image, but an empty entry
  // keeps the list in step with the pages begun.
  if (session->pageOpen) {
    session->document->EndPage(nullptr);
    session->job.pages.emplace_back();
    session->pageOpen = false;
    session->page = nullptr;
  }
  // Finishing has to precede the reset, and both precede submission, because the provider reads
  // the PDF from its path.
  const bool written = session->document->Finish();
  session->document.reset();
  session->job.pdfPath = session->pdfPath;
  // A PDF that could not be written is not submitted. The file is unlinked right after this, so a
  // provider must have read or copied it by the time Submit returns.
  const OSStatus status = written ? SubmitJob(session->job) : kPMGeneralError;
  ::unlink(session->pdfPath.c_str());
  session->pdfPath.clear();
  // Frees the page images now instead of holding them until the next document or the session's
  // release.
  session->job = PrintJob();
  return session->Note(status);
}

OSStatus PMSessionError(PMPrintSession session) {
  if (!session) return kPMInvalidParameter;
  // Reading the status does not reset it, so an early failure stays visible after later calls
  // succeed.
  return session->error;
}

}  // namespace vxprint
