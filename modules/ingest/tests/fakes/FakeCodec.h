// What the recording stand-in of the codec plug-in is told and what it saw,
// reached by the tests through its export FakeCodec_State.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/VxImageCodec.h"

namespace fakecodec {

struct Item {
  int32_t group = 0, tag = 0;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

struct State {
  // Told.
  HRESULT encodeAnswer = 0;
  bool refuseRead = false;
  std::vector<Item> sourceItems;  // answered by a read, filtered by its group mask
  uint64_t predictedSize = 4321;
  // Seen.
  int encodeCalls = 0, configCalls = 0, readCalls = 0, predictorSets = 0, predictorGets = 0;
  int32_t configCodec = 0, configValue = 0;
  uint32_t readMask = 0;
  int32_t readFormat = -1;
  tagEncodeParam param;
  int32_t imageFormat = 0;
  std::wstring path;
  std::vector<Item> items;
  int32_t predictWidth = 0, predictHeight = 0;
};

}  // namespace fakecodec

extern "C" typedef fakecodec::State* (*FakeCodecStateFn)();
