// The system clipboard over the X11 CLIPBOARD selection: pictures ("image/png"),
// text ("UTF8_STRING" and "text/plain;charset=utf-8") and private targets.
// Writing takes the selection with a set of items offered at once and serves
// them from a thread of its own until another client takes it or the process
// ends; reading asks the current owner (this process included) for TARGETS
// and then for one target.
//
// Pictures cross as rows of R G B A with straight (not premultiplied)
// alpha, 8 or 16 bits per channel, 16-bit values in host order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxclipboard {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 8;  // 8 or 16
  int32_t bytesPerRow = 0;       // at least width × 4 × bitsPerComponent / 8
  std::vector<uint8_t> pixels;   // height × bytesPerRow bytes
};

enum class Result {
  kOk,
  kNoDisplay,   // no X display could be opened (DISPLAY unset or unreachable)
  kNoPicture,   // the clipboard holds nothing of the asked kind (or nothing at all)
  kBadPicture,  // refused: sizes or layout that cannot be encoded or decoded
  kFailed,      // the owner did not answer, or the transfer broke off
};

Result WritePicture(const Picture& picture);
Result ReadPicture(Picture& picture);

// The text targets, offered together by WriteText.
extern const char* const kTextTargets[2];

// One item of an offer: the same bytes served under each of its targets.
struct Item {
  std::vector<std::string> targets;
  std::vector<uint8_t> data;
};

// Takes the selection offering every item's targets at once (and TARGETS).
// An empty list offers TARGETS alone: the clipboard is then empty for every
// reader. kBadPicture when an item is too large to serve in one piece.
Result WriteItems(const std::vector<Item>& items);
Result Clear();
Result WriteText(const std::string& utf8);

// The targets the current owner offers (TARGETS itself left out);
// kNoPicture when nobody owns the selection.
Result ReadTargets(std::vector<std::string>& targets);
// The owner's bytes for `target`; kBadPicture when they exceed `maxBytes`.
Result ReadTarget(const std::string& target, std::vector<uint8_t>& data, uint64_t maxBytes);
// The first text target offered, as UTF-8.
Result ReadText(std::string& utf8);

}  // namespace vxclipboard
