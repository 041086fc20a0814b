// libFuzzer target of the colour profile readers: any bytes as the ICC
// profile of a display (the module's reader: curves, primaries, white point,
// description), as a description tag (the colour library's space reader)
// and as a text dump of a profile (the library's matrix, white point and
// intent readers).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ColorManagerImpl.h"
#include "PyColorManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One manager for the run: its curve tables are made once.
  static vxcolour::VxColorManagerImpl* const manager = new vxcolour::VxColorManagerImpl();
  VxColorProfile display;
  FillProfileFromICC(std::vector<uint8_t>(data, data + size), display);

  // The tag reader is handed the tag's exact bytes.
  const std::vector<uint8_t> tag(data, data + size);
  manager->m_fnParseColorSpaceFromColorProfileBuffer(tag.data(), static_cast<uint32_t>(tag.size()));

  const std::string text(reinterpret_cast<const char*>(data), size);
  VxColorProfile parsed;
  for (const char* key : {"rXYZ", "gXYZ", "bXYZ", ""})
    manager->m_fnParseMatrixFromColorProfileBuffer(text.c_str(), key, &parsed, true);
  manager->m_fnParseMatrixFromColorProfileBuffer(text.c_str(), "wtpt", &parsed, false);
  manager->m_fnParseColorIntentFromColorProfileBuffer(text.c_str(), "Intent");
  return 0;
}
