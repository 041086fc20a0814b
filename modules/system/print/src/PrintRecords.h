// The printer catalogue's records. Each keeps counted references to the
// printing objects it was filled from, so copies keep them alive.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Printing.h"

// A counted reference to a printing handle; null when empty.
template <class Handle>
class PMRef {
 public:
  PMRef() = default;
  // Takes a reference of its own.
  explicit PMRef(Handle handle) : m_h(handle) {
    if (m_h) vxprint::PMRetain(m_h);
  }
  PMRef(const PMRef& other) : PMRef(other.m_h) {}
  PMRef(PMRef&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  PMRef& operator=(PMRef other) noexcept {
    std::swap(m_h, other.m_h);
    return *this;
  }
  ~PMRef() {
    if (m_h) vxprint::PMRelease(m_h);
  }
  // Adopts a reference the caller owns (a Create... result).
  static PMRef Adopt(Handle handle) {
    PMRef ref;
    ref.m_h = handle;
    return ref;
  }
  Handle get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }

 private:
  Handle m_h = nullptr;
};

typedef PMRef<vxprint::PMPrinter> PMPrinter;
typedef PMRef<vxprint::PMPaper> PMPaper;
typedef PMRef<vxprint::PMPageFormat> PMPageFormat;
typedef vxprint::StringRef CFStringRef;
typedef vxprint::PMResolution PMResolution;

struct PAPERINFO {
  PMPaper paper;
  CFStringRef name, paperId, printerId;
  double width = 0, height = 0;
  double top = 0, left = 0, bottom = 0, right = 0;  // margins
};

struct PMRectRecord {
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct PAGEFORMATINFO {
  PMPageFormat pageFormat;
  PMPaper paper;
  CFStringRef printerId;
  uint16_t orientation = 0;
  double scale = 0;
  PMRectRecord pageRect, paperRect, unadjustedPageRect, unadjustedPaperRect;
};

struct PRINTERINFO {
  PMPrinter printer;
  std::vector<PMResolution> resolutions;
  std::vector<PAPERINFO> papers;
  std::vector<PAGEFORMATINFO> pageFormats;
  std::vector<CFStringRef> mimeTypes;
};
