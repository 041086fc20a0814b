// Reading values of a script dictionary in native form; the operations use
// them without the interpreter.
#include <string>

#include "catalogue/CatalogValues.h"
#include "catalogue/xqs.h"

namespace mapOp {

std::wstring getStr(const mapObj& map, const char* szKey) {
  if (!szKey) return std::wstring();
  auto narrow = map.mapString.find(szKey);
  if (narrow != map.mapString.end()) return xqs::StrToWcs(narrow->second);
  auto wide = map.mapWString.find(szKey);
  if (wide != map.mapWString.end()) return wide->second;
  return std::wstring();
}

int32_t getInt(const mapObj& map, const char* szKey) {
  if (!szKey) return 0;
  auto it = map.mapInt.find(szKey);
  return it == map.mapInt.end() ? 0 : it->second;
}

}  // namespace mapOp
