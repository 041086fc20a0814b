/*
 * Allocates the blue table zero-filled on the first call and keeps it on later ones.
 */
#include "retouch/effect/colour/WhiteBalanceData.h"

#include <new>

#include "imaging/common/RetouchAssert.h"

HRESULT CWhiteBalanceData::InitEffectData() {
  if (!p_blue_correction_table) p_blue_correction_table = new (std::nothrow) WORD[kTableSize]();
  _ChkPtrRtn_(p_blue_correction_table);
  return S_OK;
}
