// An item's value storage: the one definition every carrier of the item
// model links (the codec plug-in, the access plug-in, test stand-ins).
#include <cstring>
#include <new>

#include "codec/VxMetadata.h"

bool tagMetadataInfo::SetValue(uint32_t valueType, const void* data, uint32_t length) {
  ClearValue();
  nValueType = valueType;
  if (length == 0) return true;
  pValue = new (std::nothrow) uint8_t[length];
  if (!pValue) return false;
  if (data) std::memcpy(pValue, data, length);
  else std::memset(pValue, 0, length);
  nLength = length;
  return true;
}

void tagMetadataInfo::ClearValue() {
  delete[] pValue;
  pValue = nullptr;
  nLength = 0;
}
