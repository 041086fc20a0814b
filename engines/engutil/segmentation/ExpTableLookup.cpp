/*
 * Allocates the exp(-x) table, fills it once at construction and frees it at destruction.
 */
#include "engutil/segmentation/ExpTableLookup.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

ExpTableLookup::ExpTableLookup() : m_pfTable(new float[kEntryCount]) { Fill(m_pfTable); }

ExpTableLookup::~ExpTableLookup() { delete[] m_pfTable; }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
