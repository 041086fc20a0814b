// The spool folder's printers.txt: one line per item, each after the printer
// it belongs to; lines of another kind, and items before any printer, are
// skipped.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <locale>
#include <sstream>

#include "platform/Printing.h"

namespace vxprint {

namespace {

std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '|')) parts.push_back(part);
  return parts;
}

bool Number(const std::string& text, double* pOut) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> *pOut;
  return !in.fail();
}

}  // namespace

std::vector<PrinterRecord> ReadSpoolPrinters(const std::string& folder) {
  std::vector<PrinterRecord> printers;
  std::ifstream in(folder + "/printers.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (kind == "printer") {
      PrinterRecord printer;
      printer.name = rest;
      const std::string mark = " default";
      if (rest.size() > mark.size() && rest.compare(rest.size() - mark.size(), mark.size(), mark) == 0) {
        printer.name = rest.substr(0, rest.size() - mark.size());
        printer.isDefault = true;
      }
      printers.push_back(printer);
      continue;
    }
    if (printers.empty()) continue;
    PrinterRecord& printer = printers.back();
    if (kind == "paper") {
      const std::vector<std::string> f = SplitBars(rest);
      PaperRecord paper;
      if (f.size() != 8) continue;
      paper.id = f[0];
      paper.name = f[1];
      if (!Number(f[2], &paper.width) || !Number(f[3], &paper.height) || !Number(f[4], &paper.margins.top) ||
          !Number(f[5], &paper.margins.left) || !Number(f[6], &paper.margins.bottom) ||
          !Number(f[7], &paper.margins.right))
        continue;
      printer.papers.push_back(paper);
    } else if (kind == "resolution") {
      std::istringstream values(rest);
      values.imbue(std::locale::classic());
      PMResolution resolution{};
      if (values >> resolution.hRes >> resolution.vRes) printer.resolutions.push_back(resolution);
    } else if (kind == "pages") {
      std::istringstream values(rest);
      values.imbue(std::locale::classic());
      uint32_t first = 0, last = 0;
      if (values >> first >> last) {
        printer.firstPage = first;
        printer.lastPage = last;
      }
    } else if (kind == "mime" && !rest.empty()) {
      printer.mimeTypes.push_back(rest);
    }
  }
  return printers;
}

namespace {

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

}  // namespace

OSStatus WriteSpoolJob(const std::string& folder, const PrintJob& job) {
  std::ifstream pdf(job.pdfPath, std::ios::binary);
  if (!pdf) return kPMGeneralError;
  const std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
  // Claims the first free number by creating its PDF exclusively.
  std::string base;
  for (int n = 1; n < 1000000; ++n) {
    const std::string candidate = folder + "/job-" + std::to_string(n);
    const int fd = ::open((candidate + ".pdf").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      base = candidate;
      break;
    }
    if (errno != EEXIST) return kPMGeneralError;
  }
  if (base.empty()) return kPMGeneralError;
  // The job's record is read back by other processes: the classic locale's
  // numbers whatever global locale the host installed.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "name " << job.name << "\n"
       << "printer " << job.printer << "\n"
       << "paper " << job.paperId << "\n"
       << "orientation " << job.orientation << "\n"
       << "resolution " << job.resolution.hRes << " " << job.resolution.vRes << "\n"
       << "pages " << job.firstPage << " " << job.lastPage << "\n";
  bool ok = WriteBytes(base + ".pdf", bytes.data(), bytes.size());
  const std::string info = text.str();
  ok = WriteBytes(base + ".txt", info.data(), info.size()) && ok;
  for (size_t k = 0; k < job.pages.size(); ++k)
    ok = WriteBytes(base + "-page-" + std::to_string(k + 1) + ".png", job.pages[k].data(), job.pages[k].size()) && ok;
  return ok ? kPMNoError : kPMGeneralError;
}

}  // namespace vxprint
