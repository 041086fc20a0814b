/*
 * Allocates a zero-filled table once; later calls keep it and its contents.
 */
#include "retouch/Effect/colour/WhiteBalanceData.h"

#include <new>

#include "retouch/common/RetouchAssert.h"

HRESULT CWhiteBalanceData::InitEffectData() {
  if (!m_pwTable) m_pwTable = new (std::nothrow) WORD[kTableSize]();
  _ChkPtrRtn_(m_pwTable);
  return S_OK;
}
