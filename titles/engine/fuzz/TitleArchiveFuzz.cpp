// libFuzzer target: a saved title's archive, as the input's bytes behind
// its length, loaded into an engine that holds a string; a string that
// loads is measured, drawn and saved again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "CJexTitle2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> block(size + 4);
  const uint32_t length = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) block[size_t(i)] = static_cast<uint8_t>(length >> (8 * i));
  if (size) std::memcpy(block.data() + 4, data, size);
  IJex_Title2* title = VxNewTitleHost();
  if (!title) return 0;
  title->AddNewString(1.0f);
  if (title->LoadTitleFromBuffer(block.data()) == S_OK) {
    tagFloatRect rect{};
    title->GetStringRect(0, &rect);
    tagTitleAttr attr{};
    title->GetCurrentTitleAttr(&attr);
    attr.canvasWidth = 64;
    attr.canvasHeight = 32;
    title->SetUITitleAttr(&attr);
    std::vector<uint32_t> pixels(64 * 32);
    title->DrawTitleEffect(reinterpret_cast<PDWORD>(pixels.data()), 0);
    INT saved = 0;
    title->SaveTitleToBuffer(nullptr, &saved);
  }
  VxReleaseTitleHost(title);
  return 0;
}
