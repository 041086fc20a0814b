// The engine object as the tagging and replay tests drive it: statements
// on its open database, the current group list, write mode, and the
// tag-writing queue drained in id order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DbRows.h"
#include "face/engine/CFaceRecog.h"

namespace facedbrows {

class ProbeRecog : public face::CFaceRecog {
 public:
  void Run(const std::string& sql) { RunSql(*this, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return RowsOf(*this, sql); }
  void Kind(FR_RecvGroupType kind) {
    FR_GroupRecvParam param;
    param.type = kind;
    SetReceiveGroupParam(param);
  }
  void WriteMode(bool on) {
    FR_EmbedDataAccessMode mode;
    mode.is_write = on;
    SetEmbedDataAccessMode(mode);
  }
  // Drains the tag-writing queue: the ids in order.
  std::vector<int32_t> Queued() {
    std::vector<int32_t> ids;
    for (int32_t id = 0; m_syncQueue.TakeSmallest(id);) ids.push_back(id);
    return ids;
  }
};

}  // namespace facedbrows
