// The class-level tables of the engine: darkness weights, byte
// normalisation and the BT.601 studio-swing conversion tables, filled once
// during the plug-in's static initialisation and only read afterwards.
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

float SkinBeautify::m_darkness_weight_table[256];
float SkinBeautify::m_normalize_byte_table[256];
float SkinBeautify::m_convert_b_to_y_table[256];
float SkinBeautify::m_convert_g_to_y_table[256];
float SkinBeautify::m_convert_r_to_y_table[256];
float SkinBeautify::m_convert_b_to_cb_table[256];
float SkinBeautify::m_convert_g_to_cb_table[256];
float SkinBeautify::m_convert_r_to_cb_table[256];
float SkinBeautify::m_convert_b_to_cr_table[256];
float SkinBeautify::m_convert_g_to_cr_table[256];
float SkinBeautify::m_convert_r_to_cr_table[256];
float SkinBeautify::m_convert_y_to_bgr_table[256];
float SkinBeautify::m_convert_cb_to_b_table[256];
float SkinBeautify::m_convert_cr_to_r_table[256];
float SkinBeautify::m_convert_cbcr_to_g_table[65536];

int SkinBeautify::InitStaticLookupTables() {
  using S = SkinBeautify;
  using namespace bt601;
  for (int k = 0; k < 256; ++k) {
    const float f = float(k);
    S::m_darkness_weight_table[k] = k >= 120 ? 1.0f : f / 120.0f;
    S::m_normalize_byte_table[k] = f * 0.003921569f;
    S::m_convert_b_to_y_table[k] = kBY * f;
    S::m_convert_g_to_y_table[k] = kGY * f;
    S::m_convert_r_to_y_table[k] = kRY * f;
    S::m_convert_b_to_cb_table[k] = kBCb * f;
    S::m_convert_g_to_cb_table[k] = kGCb * f;
    S::m_convert_r_to_cb_table[k] = kRCb * f;
    S::m_convert_b_to_cr_table[k] = kBCr * f;
    S::m_convert_g_to_cr_table[k] = kGCr * f;
    S::m_convert_r_to_cr_table[k] = kRCr * f;
    S::m_convert_y_to_bgr_table[k] = kYRgb * (f - 16.0f);
    S::m_convert_cb_to_b_table[k] = kCbB * (f - 128.0f);
    S::m_convert_cr_to_r_table[k] = kCrR * (f - 128.0f);
  }
  for (int cb = 0; cb < 256; ++cb)
    for (int cr = 0; cr < 256; ++cr)
      S::m_convert_cbcr_to_g_table[cb * 256 + cr] = kCbG * float(cb - 128) - kCrG * float(cr - 128);
  return 1;
}

// Written before any object exists: the tables live in this file, whose
// initialisation runs when the plug-in is loaded.
const int g_static_tables_ready = SkinBeautify::InitStaticLookupTables();

}  // namespace VX_SKIN_NS
}  // namespace skin
