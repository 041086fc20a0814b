// The printing interface: counted handles for printers, papers, page
// formats, print settings and sessions, and calls that answer a 32-bit status
// (0 success). Calls named Create... give new references (the caller
// releases each with PMRelease); Get... calls lend what the object holds.
//
// Printers come from the current provider, read when the printer list is
// made: with the environment variable VX_PRINT_SPOOL naming a folder, that
// folder's "printers.txt" (lines "printer NAME [default]",
// "paper ID|NAME|W|H|T|L|B|R", "resolution H V", "mime TYPE" and
// "pages FIRST LAST", each after its printer); otherwise the CUPS
// scheduler's destinations (none when no scheduler answers). Another
// provider can be installed in their place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformString.h"

namespace vxdraw {
class BitmapContext;
}

namespace vxprint {

typedef int32_t OSStatus;
constexpr OSStatus kPMNoError = 0;
constexpr OSStatus kPMInvalidParameter = -50;  // a null handle or out pointer
constexpr OSStatus kPMIndexOutOfRange = -30882;
constexpr OSStatus kPMGeneralError = -30870;    // a document that cannot be made or submitted
constexpr OSStatus kPMOutOfScope = -30880;      // no document or page open, or one open already

struct PMRect {
  double top, left, bottom, right;
};
struct PMPaperMargins {
  double top, left, bottom, right;
};
struct PMResolution {
  double hRes, vRes;
};
typedef uint16_t PMOrientation;
constexpr PMOrientation kPMPortrait = 1;

using StringRef = vxsys::PlatformStringRef;

// What a provider reports, in its order.
struct PaperRecord {
  std::string id, name;
  double width = 0, height = 0;  // points
  PMPaperMargins margins{0, 0, 0, 0};
};
struct PrinterRecord {
  std::string name;
  bool isDefault = false;
  std::vector<PaperRecord> papers;
  std::vector<PMResolution> resolutions;
  std::vector<std::string> mimeTypes;
  uint32_t firstPage = 1, lastPage = 9999;  // the default page range
};

// What ending a document hands to the provider.
struct PrintJob {
  std::string printer, name, paperId;
  PMOrientation orientation = 1;
  PMResolution resolution{0, 0};
  uint32_t firstPage = 1, lastPage = 1;
  std::string pdfPath;                      // the finished document
  std::vector<std::vector<uint8_t>> pages;  // each page as PNG bytes, one pixel per point
};

class PrintProvider {
 public:
  virtual ~PrintProvider() = default;
  virtual std::vector<PrinterRecord> Printers() = 0;
  // Hands a finished document on; a status.
  virtual OSStatus Submit(const PrintJob& job) = 0;
};
// Installs a provider (null: back to the environment's choice); returns the
// one it replaces.
std::shared_ptr<PrintProvider> SetPrintProvider(std::shared_ptr<PrintProvider> provider);
// The spool folder's printers; none when its printers.txt cannot be read.
std::vector<PrinterRecord> ReadSpoolPrinters(const std::string& folder);
// The CUPS destinations in their order (instances left out); none when no
// scheduler answers.
std::vector<PrinterRecord> ReadCupsPrinters();
// Writes the job into the spool folder as job-N.pdf, job-N.txt (lines
// "name NAME", "printer NAME", "paper ID", "orientation N",
// "resolution H V", "pages FIRST LAST") and job-N-page-K.png, N the first
// number not taken; a status.
OSStatus WriteSpoolJob(const std::string& folder, const PrintJob& job);
// Submits the PDF to the CUPS destination of the job's printer; a status.
OSStatus SubmitCupsJob(const PrintJob& job);

class PMObject {
 public:
  virtual ~PMObject() = default;
  int m_refs = 1;  // changed on the calling thread only
};
class PMPrinterObj;
class PMPaperObj;
class PMPageFormatObj;
class PMPrintSettingsObj;
class PMPrintSessionObj;
typedef PMPrinterObj* PMPrinter;
typedef PMPaperObj* PMPaper;
typedef PMPageFormatObj* PMPageFormat;
typedef PMPrintSettingsObj* PMPrintSettings;
typedef PMPrintSessionObj* PMPrintSession;
typedef void* PMServer;
constexpr PMServer kPMServerLocal = nullptr;

// One reference more or less; the last release frees the object.
#define VX_PM_COUNTED_TYPES(X) X(PMPrinter) X(PMPaper) X(PMPageFormat) X(PMPrintSettings) X(PMPrintSession)
#define VX_PM_COUNTED(T) \
  OSStatus PMRetain(T object); \
  OSStatus PMRelease(T object);
VX_PM_COUNTED_TYPES(VX_PM_COUNTED)
#undef VX_PM_COUNTED

OSStatus PMServerCreatePrinterList(PMServer server, std::vector<PMPrinter>* pPrinters);
StringRef PMPrinterGetName(PMPrinter printer);
bool PMPrinterIsDefault(PMPrinter printer);
OSStatus PMPrinterGetPaperList(PMPrinter printer, std::vector<PMPaper>* pPapers);
OSStatus PMPrinterGetPrinterResolutionCount(PMPrinter printer, uint32_t* pCount);
// `index` counts from 1.
OSStatus PMPrinterGetIndexedPrinterResolution(PMPrinter printer, uint32_t index, PMResolution* pResolution);
OSStatus PMPrinterGetMimeTypes(PMPrinter printer, PMPrintSettings settings, std::vector<StringRef>* pTypes);

OSStatus PMPaperGetID(PMPaper paper, StringRef* pId);
OSStatus PMPaperGetPrinterID(PMPaper paper, StringRef* pId);
OSStatus PMPaperGetWidth(PMPaper paper, double* pWidth);
OSStatus PMPaperGetHeight(PMPaper paper, double* pHeight);
OSStatus PMPaperGetMargins(PMPaper paper, PMPaperMargins* pMargins);
OSStatus PMPaperCreateLocalizedName(PMPaper paper, PMPrinter printer, StringRef* pName);

OSStatus PMCreateSession(PMPrintSession* pSession);
OSStatus PMCreatePrintSettings(PMPrintSettings* pSettings);
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings);
// One page format per paper of the printer.
OSStatus PMSessionCreatePageFormatList(PMPrintSession session, PMPrinter printer, std::vector<PMPageFormat>* pFormats);
OSStatus PMGetPageFormatPaper(PMPageFormat format, PMPaper* pPaper);
OSStatus PMPageFormatGetPrinterID(PMPageFormat format, StringRef* pId);
OSStatus PMGetOrientation(PMPageFormat format, PMOrientation* pOrientation);
OSStatus PMGetScale(PMPageFormat format, double* pScale);
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect* pRect);
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect* pRect);
OSStatus PMGetUnadjustedPageRect(PMPageFormat format, PMRect* pRect);
OSStatus PMGetUnadjustedPaperRect(PMPageFormat format, PMRect* pRect);

// Sessions and documents. A session's document is a PDF in a temporary file,
// handed to the provider when it ends and discarded when the session is
// released before.
OSStatus PMSessionSetCurrentPMPrinter(PMPrintSession session, PMPrinter printer);
OSStatus PMCreatePageFormat(PMPageFormat* pFormat);
OSStatus PMCreatePageFormatWithPMPaper(PMPageFormat* pFormat, PMPaper paper);
// The current printer's first paper (US Letter without one).
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format);
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool* pChanged);
OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool* pChanged);
OSStatus PMPrinterSetOutputResolution(PMPrinter printer, PMPrintSettings settings, const PMResolution* pResolution);
OSStatus PMPrintSettingsSetJobName(PMPrintSettings settings, StringRef name);
OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, bool lock);
OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t* pFirst);
OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t* pLast);
OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool lock);
OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t first, uint32_t last);
OSStatus PMSessionBeginCGDocumentNoDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format);
// `pageFrame` must be null (the page format's size).
OSStatus PMSessionBeginPageNoDialog(PMPrintSession session, PMPageFormat format, const PMRect* pageFrame);
// The open page's context, owned by the session until the page ends; its
// origin is the page's bottom-left corner, y running up, in points.
OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, vxdraw::BitmapContext** pContext);
OSStatus PMSessionEndPageNoDialog(PMPrintSession session);
OSStatus PMSessionEndDocumentNoDialog(PMPrintSession session);
// The last failing status of the session's calls (0 when none).
OSStatus PMSessionError(PMPrintSession session);

// Test seam: the call of this name answers `status` (0 restores it), having
// done nothing.
void SetFailingCallForTest(const std::string& call, OSStatus status);
// Whether the test seam names `call` (for the steps that answer no status).
bool CallFailsForTest(const char* call);

}  // namespace vxprint
