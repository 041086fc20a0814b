// The spool folder's printers.txt: one line per item, each after the printer
// it belongs to; lines of another kind, and items before any printer, are
// skipped.
#include <fstream>
#include <sstream>

#include "Printing.h"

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
      PMResolution resolution{};
      if (values >> resolution.hRes >> resolution.vRes) printer.resolutions.push_back(resolution);
    } else if (kind == "mime" && !rest.empty()) {
      printer.mimeTypes.push_back(rest);
    }
  }
  return printers;
}

}  // namespace vxprint
