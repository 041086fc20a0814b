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

// Writes all of `size` bytes to `fd`.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A record's value on one line: a line end or a backslash in it is written
// as "\n", "\r" or "\\", so that a job name cannot add lines of its own
// ahead of the record's.
std::string OneLine(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The files of one job, each created here and written through the
// descriptor it was created with: the spool folder may be one that other
// users write, so a name already there (a file, or a link planted to have
// the job written through it) is never opened; the job takes the next
// number instead.
class JobFiles {
 public:
  ~JobFiles() {
    for (int fd : fds_) ::close(fd);
    if (!kept_)
      for (const std::string& name : names_) ::unlink(name.c_str());
  }
  // False with errno EEXIST when the name is taken.
  bool Create(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fds_.push_back(fd);
    names_.push_back(name);
    return true;
  }
  int fd(size_t k) const { return fds_[k]; }
  void Keep() { kept_ = true; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> names_;
  bool kept_ = false;
};

}  // namespace

OSStatus WriteSpoolJob(const std::string& folder, const PrintJob& job) {
  std::ifstream pdf(job.pdfPath, std::ios::binary);
  if (!pdf) return kPMGeneralError;
  const std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
  // The job's record is read back by other processes: the classic locale's
  // numbers whatever global locale the host installed.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "name " << OneLine(job.name) << "\n"
       << "printer " << OneLine(job.printer) << "\n"
       << "paper " << OneLine(job.paperId) << "\n"
       << "orientation " << job.orientation << "\n"
       << "resolution " << job.resolution.hRes << " " << job.resolution.vRes << "\n"
       << "pages " << job.firstPage << " " << job.lastPage << "\n";
  const std::string info = text.str();
  // Claims the first number whose files are all free by creating them
  // exclusively.
  for (int n = 1; n < 1000000; ++n) {
    const std::string base = folder + "/job-" + std::to_string(n);
    JobFiles files;
    bool taken = !files.Create(base + ".pdf");
    if (taken && errno != EEXIST) return kPMGeneralError;
    if (!taken) {
      taken = !files.Create(base + ".txt");
      for (size_t k = 0; !taken && k < job.pages.size(); ++k)
        taken = !files.Create(base + "-page-" + std::to_string(k + 1) + ".png");
      if (taken && errno != EEXIST) return kPMGeneralError;
    }
    if (taken) continue;
    bool ok = WriteAll(files.fd(0), bytes.data(), bytes.size());
    ok = WriteAll(files.fd(1), info.data(), info.size()) && ok;
    for (size_t k = 0; k < job.pages.size(); ++k)
      ok = WriteAll(files.fd(2 + k), job.pages[k].data(), job.pages[k].size()) && ok;
    // A job the spool cannot hold whole is not left half written.
    if (!ok) return kPMGeneralError;
    files.Keep();
    return kPMNoError;
  }
  return kPMGeneralError;
}

}  // namespace vxprint
