// Readers of profile descriptions: a matrix or white point and the intent
// from a text dump of a profile, the colour space from a description tag.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ColorManagerImpl.h"
#include "platform/VxNumberText.h"

namespace vxcolour {

namespace {

// Fields of a text dump: six characters, one every eight.
constexpr size_t kFieldWidth = 6;
constexpr size_t kFieldPitch = 8;

uint32_t BigEndian32(const BYTE* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

HRESULT VxColorManagerImpl::m_fnParseMatrixFromColorProfileBuffer(const char* pszText, const char* pszKey,
                                                                 VxColorProfile* pProfile, bool bMatrix) {
  FunctionLines lines("VxColorManager::m_fnParseMatrixFromColorProfileBuffer");
  if (!pszText || !pszKey || !pProfile) return E_POINTER;
  const char* pKey = strstr(pszText, pszKey);
  if (!pKey) return E_POINTER;
  const char* pOpen = strchr(pKey + strlen(pszKey), '[');
  if (!pOpen) return E_POINTER;
  const char* pClose = strchr(pOpen, ']');
  if (!pClose) return E_POINTER;
  // Fields are read until the position reaches the "]"; a field that runs
  // into it ends there, so no read passes the brackets (the text may end
  // right after them). The record holds nine matrix numbers and three of
  // the white point: later numbers have no place.
  const size_t nEnd = static_cast<size_t>(pClose - pszText);
  const size_t nLimit = bMatrix ? 9 : 3;
  size_t k = 0;
  for (size_t pos = static_cast<size_t>(pOpen - pszText) + 2; pos < nEnd && k < nLimit; pos += kFieldPitch, ++k) {
    const std::string field(pszText + pos, std::min(kFieldWidth, nEnd - pos));
    // '.' decimals, as the profile text is written, in every locale.
    const double value = vxtext::TextDouble(field.c_str());
    if (bMatrix) {
      pProfile->ColorMatrix[k % 3][k / 3] = value;
    } else {
      double* white[3] = {&pProfile->WhiteColorX, &pProfile->WhiteColorY, &pProfile->WhiteColorZ};
      *white[k] = value;
    }
  }
  return S_OK;
}

int VxColorManagerImpl::m_fnParseColorIntentFromColorProfileBuffer(const char* pszText, const char* pszKey) {
  FunctionLines lines("VxColorManager::m_fnParseColorIntentFromColorProfileBuffer");
  if (!pszText || !pszKey) return 0;
  const char* pKey = strstr(pszText, pszKey);
  if (!pKey) return 0;
  const std::string rest(pKey + strlen(pszKey));
  if (Contains(rest, "Saturation")) return 0;
  if (Contains(rest, "Perceptual")) return 1;
  if (Contains(rest, "Relative")) return 2;
  if (Contains(rest, "Absolute")) return 3;
  return 0;
}

int VxColorManagerImpl::m_fnParseColorSpaceFromColorProfileBuffer(const BYTE* pTag, uint32_t nSize) {
  FunctionLines lines("VxColorManager::m_fnParseColorSpaceFromColorProfileBuffer");
  if (!pTag) return COLOR_SPACE_Custom;
  // The ASCII description of a text description tag, up to its terminator
  // or the end of the tag.
  std::string ascii;
  for (uint32_t i = 12; i < nSize && pTag[i] != 0; ++i) ascii.push_back(static_cast<char>(pTag[i]));
  if (Contains(ascii, "sRGB")) return COLOR_SPACE_sRGB;
  if (Contains(ascii, "Adobe RGB") || Contains(ascii, "opRGB")) return COLOR_SPACE_AdobeRGB;
  if (Contains(ascii, "ProPhoto RGB") || Contains(ascii, "ROMM-RGB")) return COLOR_SPACE_ProPhotoRGB;
  if (Contains(ascii, "CIE RGB")) return COLOR_SPACE_CIERGB;

  // A multi-localised Unicode tag: the first record's text, which must lie
  // inside the tag.
  if (nSize < 28) return COLOR_SPACE_Custom;
  const uint32_t nLength = BigEndian32(pTag + 20);
  const uint32_t nOffset = BigEndian32(pTag + 24);
  if (nLength == 0 || nOffset == 0 || uint64_t{nSize} < uint64_t{nOffset} + nLength) return COLOR_SPACE_Custom;
  std::string text;
  for (uint32_t i = 0; i + 1 < nLength; i += 2) {
    const uint32_t unit = (uint32_t{pTag[nOffset + i]} << 8) | pTag[nOffset + i + 1];
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  if (Contains(text, "sRGB")) return COLOR_SPACE_sRGB;
  if (Contains(text, "opRGB") || Contains(text, "Adobe RGB")) return COLOR_SPACE_AdobeRGB;
  if (Contains(text, "ProPhoto RGB") || Contains(text, "ROMM-RGB")) return COLOR_SPACE_ProPhotoRGB;
  return COLOR_SPACE_Custom;
}

}  // namespace vxcolour
