/*
 * Gives each lookup object its own heap table, filled at construction and released by the
 * destructor.
 */
#include "photo/detection/GMM/ExpTableLookup.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ExpTableLookup::ExpTableLookup() : m_pfTable(new float[kEntryCount]) { Fill(m_pfTable); }

ExpTableLookup::~ExpTableLookup() { delete[] m_pfTable; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
