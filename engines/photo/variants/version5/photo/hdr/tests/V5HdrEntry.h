// What the version-5 HDR tests read from the single-image HDR code of the
// Ambrel5 and Ambrel6 source sets linked into one program; the entry files
// compile V5HdrEntry.inc once for each engine, into v5hdr_entry::<engine>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "photo/include/IHdr.h"

#define V5HDR_ENTRY_FUNCTIONS                                                                           \
  /* The rows worker k of `workers` takes of `rows` rows from `firstRow`. */                             \
  std::vector<std::vector<int32_t>> WorkerRows(int32_t firstRow, int32_t rows, int32_t workers);         \
  /* A manager made with `workers` workers and given the record `look`:    */                            \
  /* SetImage with `whole`, then GetImage on `tile` in place. False where  */                            \
  /* either refused.                                                       */                            \
  bool Render(const HDRInternalParameter& look, HDRImage whole, HDRImage& tile, int workers);            \
  /* The log lines (without the engine's tag) while SetImage and GetImage  */                            \
  /* are given a null buffer with the DumpInfo switch on or off; a call    */                            \
  /* that answers true adds the line "answered true".                      */                            \
  std::vector<std::string> RefusalLines(bool dumpInfo);

namespace v5hdr_entry {
namespace ambrel5 {
V5HDR_ENTRY_FUNCTIONS
}
namespace ambrel6 {
V5HDR_ENTRY_FUNCTIONS
}
}  // namespace v5hdr_entry
