#include "photo/detection/GMM/ExpTableLookup.h"

#include <cmath>

namespace photo {
inline namespace VX_PHOTO_NS {

ExpTableLookup::ExpTableLookup() : m_pfTable(new float[kEntryCount]) { Fill(m_pfTable); }

ExpTableLookup::~ExpTableLookup() { delete[] m_pfTable; }

void ExpTableLookup::Fill(float* table) {
  for (int32_t j = 0; j < kEntryCount; ++j) table[j] = expf(static_cast<float>(-j) * 0.0025f);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
