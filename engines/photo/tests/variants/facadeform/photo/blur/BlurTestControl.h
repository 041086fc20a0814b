// What the blur test managers were asked: every call's operation, its
// scalar arguments in order and the record as it arrived; and what they
// answer. One shared record, read and reset by the facade tests on their
// own thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "photo/base/EngineSettings.h"
#include "platform/VxResult.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct BlurCall {
  std::string op;
  std::vector<double> values;
  const void* pRecord = nullptr;  // where the manager found its record
  std::vector<uint8_t> record;    // its bytes on arrival
};

struct BlurTestControl {
  std::vector<BlurCall> calls;
  HRESULT result = S_OK;           // what every operation answers
  bool bScribble = false;          // the radial manager writes over its record
  bool bThrowBadAlloc = false;     // every operation throws std::bad_alloc
  std::vector<uint64_t> masks;     // the affinity masks the managers were built with

  void Reset() {
    calls.clear();
    result = S_OK;
    bScribble = false;
    bThrowBadAlloc = false;
  }
  template <typename Record>
  HRESULT Note(const char* op, const Record* pRecord, std::vector<double> values) {
    BlurCall call{op, std::move(values), pRecord, {}};
    if (pRecord != nullptr) {
      call.record.resize(sizeof(Record));
      std::memcpy(call.record.data(), pRecord, sizeof(Record));
    }
    calls.push_back(std::move(call));
    if (bThrowBadAlloc) throw std::bad_alloc();
    return result;
  }
  HRESULT Note(const char* op, std::vector<double> values = {}) {
    return Note(op, static_cast<const int*>(nullptr), std::move(values));
  }
};

inline BlurTestControl g_blurTest;

}  // namespace VX_PHOTO_NS
}  // namespace photo
