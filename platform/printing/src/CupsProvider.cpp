// The system print server's printers through CUPS: its destinations in
// their order, their media, resolutions and document formats. Every call
// goes over one connection to the server: media names are localised by the
// scheduler only over a connection (the default one gives none). With no
// scheduler answering there are no destinations, so no printers.
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Printing.h"

namespace vxprint {

namespace {

constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
constexpr int kConnectMilliseconds = 10000;

// A connection to the server CUPS is set to (CUPS_SERVER, client.conf or
// the local socket); null when none answers.
struct Connection {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds, nullptr);
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }
  void Close() {
    if (http) httpClose(http);
    http = nullptr;
  }
};

// The next piece of the spool file; 0 at its end or when reading fails
// (ferror tells). Under the test seam "SpoolRead" every read after the
// first fails as one of a file gone unreadable does: the file's descriptor
// is swapped for one open for writing only.
size_t ReadSpool(FILE* file, char* buffer, size_t size, bool first) {
  if (!first && CallFailsForTest("SpoolRead")) {
    const int unreadable = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (unreadable >= 0) {
      ::dup2(unreadable, fileno(file));
      ::close(unreadable);
    }
  }
  return std::fread(buffer, 1, size, file);
}

// Cancels a job whose document did not reach the scheduler whole, over a
// connection of its own: the job's own connection is closed first, so that
// the scheduler drops whatever part of the document it took.
void CancelJob(Connection& jobConnection, cups_dest_t* dest, int jobId) {
  jobConnection.Close();
  Connection connection;
  if (connection.http) cupsCancelDestJob(connection.http, dest, jobId);
}

PaperRecord Paper(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, cups_size_t* size) {
  PaperRecord paper;
  paper.id = size->media;
  const char* name = cupsLocalizeDestMedia(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, size);
  paper.name = name ? name : size->media;
  paper.width = size->width * kPointsPerHundredthMm;
  paper.height = size->length * kPointsPerHundredthMm;
  paper.margins = {size->top * kPointsPerHundredthMm, size->left * kPointsPerHundredthMm,
                   size->bottom * kPointsPerHundredthMm, size->right * kPointsPerHundredthMm};
  return paper;
}

void Resolutions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, std::vector<PMResolution>* pOut) {
  ipp_attribute_t* attr = cupsFindDestSupported(http, dest, info, "printer-resolution");
  for (int i = 0, n = attr ? ippGetCount(attr) : 0; i < n; ++i) {
    int vertical = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int horizontal = ippGetResolution(attr, i, &vertical, &units);
    const double toInch = units == IPP_RES_PER_CM ? 2.54 : 1.0;
    pOut->push_back({horizontal * toInch, vertical * toInch});
  }
}

void MimeTypes(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, std::vector<std::string>* pOut) {
  ipp_attribute_t* attr = cupsFindDestSupported(http, dest, info, "document-format");
  for (int i = 0, n = attr ? ippGetCount(attr) : 0; i < n; ++i) {
    const char* type = ippGetString(attr, i, nullptr);
    if (type) pOut->push_back(type);
  }
}

}  // namespace

std::vector<PrinterRecord> ReadCupsPrinters() {
  std::vector<PrinterRecord> printers;
  Connection connection;
  http_t* http = connection.http;
  if (!http) return printers;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  for (int i = 0; i < count; ++i) {
    cups_dest_t* dest = &dests[i];
    if (dest->instance) continue;  // an instance is a set of options of a queue listed already
    PrinterRecord printer;
    printer.name = dest->name;
    printer.isDefault = dest->is_default != 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(http, dest)) {
      const int media = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
      for (int m = 0; m < media; ++m) {
        cups_size_t size{};
        if (cupsGetDestMediaByIndex(http, dest, info, m, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
          printer.papers.push_back(Paper(http, dest, info, &size));
        }
      }
      Resolutions(http, dest, info, &printer.resolutions);
      MimeTypes(http, dest, info, &printer.mimeTypes);
      cupsFreeDestInfo(info);
    }
    printers.push_back(std::move(printer));
  }
  cupsFreeDests(count, dests);
  return printers;
}

OSStatus SubmitCupsJob(const PrintJob& job) {
  Connection connection;
  http_t* http = connection.http;
  if (!http) return kPMGeneralError;
  cups_dest_t* dest = cupsGetNamedDest(http, job.printer.c_str(), nullptr);
  if (!dest) return kPMGeneralError;
  OSStatus status = kPMGeneralError;
  cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
  FILE* pdf = std::fopen(job.pdfPath.c_str(), "rb");
  if (info && pdf) {
    cups_option_t* options = nullptr;
    int count = 0;
    const std::string pages = std::to_string(job.firstPage) + "-" + std::to_string(job.lastPage);
    const std::string resolution = std::to_string(static_cast<int>(job.resolution.hRes)) + "x" +
                                   std::to_string(static_cast<int>(job.resolution.vRes)) + "dpi";
    // IPP orientation-requested: 3 portrait, 4 landscape, 5 reverse
    // landscape, 6 reverse portrait.
    const int ipp = job.orientation == 2 ? 4 : job.orientation == 3 ? 6 : job.orientation == 4 ? 5 : 3;
    count = cupsAddOption("page-ranges", pages.c_str(), count, &options);
    if (job.resolution.hRes > 0) count = cupsAddOption("printer-resolution", resolution.c_str(), count, &options);
    count = cupsAddOption("orientation-requested", std::to_string(ipp).c_str(), count, &options);
    if (!job.paperId.empty()) count = cupsAddOption("media", job.paperId.c_str(), count, &options);
    int jobId = 0;
    if (cupsCreateDestJob(http, dest, info, &jobId, job.name.c_str(), count, options) == IPP_STATUS_OK) {
      bool sent = false;
      if (cupsStartDestDocument(http, dest, info, jobId, job.name.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) ==
          HTTP_STATUS_CONTINUE) {
        char buffer[65536];
        size_t n = 0;
        bool written = true;
        for (bool first = true; written && (n = ReadSpool(pdf, buffer, sizeof buffer, first)) > 0; first = false)
          written = cupsWriteRequestData(http, buffer, n) == HTTP_STATUS_CONTINUE;
        // A document not read or not sent whole is never finished: the
        // scheduler would print the part it took as the whole.
        sent = written && !std::ferror(pdf) && cupsFinishDestDocument(http, dest, info) == IPP_STATUS_OK;
      }
      if (sent) {
        status = kPMNoError;
      } else {
        CancelJob(connection, dest, jobId);
      }
    }
    cupsFreeOptions(count, options);
  }
  if (pdf) std::fclose(pdf);
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  return status;
}

}  // namespace vxprint
