// libFuzzer target: the text model's stored-block reader over any bytes,
// the block exactly as long as the input (so a read past it shows). A block
// the reader accepts is written again: the size the writer reports must be
// the size it writes, and that block must read back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "layer/text/TextAttributesBlock.h"
#include "layer/text/TextAttributesEditor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> block(data, data + size);
  const unsigned char* begin = block.empty() ? nullptr : block.data();
  Dorvik::TextAttributesEditor model;
  const auto recompute = [](Dorvik::TextAttributesEditor&) {};
  if (Dorvik::ParseAttributes(begin, block.size(), model, recompute) != S_OK) return 0;
  const auto layout = [](Dorvik::TextAttributesEditor&) {};
  uint32_t needed = 0;
  if (Dorvik::WriteAttributes(model, nullptr, needed, layout) != S_OK) std::abort();
  std::vector<unsigned char> again(needed);
  uint32_t written = needed;
  if (Dorvik::WriteAttributes(model, again.data(), written, layout) != S_OK || written != needed) std::abort();
  Dorvik::TextAttributesEditor copy;
  if (Dorvik::ParseAttributes(again.data(), again.size(), copy, recompute) != S_OK) std::abort();
  return 0;
}
