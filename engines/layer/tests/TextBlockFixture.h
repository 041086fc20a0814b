// The checked-in stored block of a new, empty text context
// (VX_TEXT_FIXTURE_DIR/text_empty_block.hex: hexadecimal bytes, lines
// beginning with '#' skipped).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace text_block_fixture {

inline std::vector<unsigned char> ReadEmptyBlock() {
  std::ifstream in(VX_TEXT_FIXTURE_DIR "/text_empty_block.hex");
  std::vector<unsigned char> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    unsigned value;
    while (words >> std::hex >> value) out.push_back(static_cast<unsigned char>(value));
  }
  return out;
}

}  // namespace text_block_fixture
