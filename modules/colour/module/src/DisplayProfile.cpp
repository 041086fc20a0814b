// A colour profile record from the bytes of an ICC profile (all numbers
// big-endian): tone curves, primaries, white point and the space named by
// the description.
#include <cmath>
#include <string>

#include "PyColorManager.h"
#include "support/DebugLog.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A signed 15.16 number, read as the profile reader always has.
double S15Fixed16(const uint8_t* p) { return (static_cast<int32_t>(U32(p)) - 0.5) / 65536; }

bool Is(const uint8_t* p, const char* sig) { return std::string(reinterpret_cast<const char*>(p), 4) == sig; }

void ReadCurve(const uint8_t* tag, uint32_t size, int channel, VxColorProfile& profile) {
  double* gammas[3] = {&profile.fGammaR, &profile.fGammaG, &profile.fGammaB};
  std::vector<double>* lists[3] = {&profile.lstGammaR, &profile.lstGammaG, &profile.lstGammaB};
  profile.bGamma = true;
  if (size < 12) return;
  if (Is(tag, "curv")) {
    const uint32_t n = U32(tag + 8);
    if (n == 0) {
      profile.nGammaDataType = 0;
      *gammas[channel] = 1.0;
    } else if (n == 1) {
      if (size < 14) return;
      profile.nGammaDataType = 0;
      *gammas[channel] = U16(tag + 12) * 0.003921569f;
    } else {
      // Entries beyond the tag are not read.
      if (uint64_t{12} + uint64_t{n} * 2 > size) {
        dprintf("[m_fnSetContextFieldByDevice] curve of %u entries passes its tag", n);
        return;
      }
      profile.nGammaDataType = 1;
      // A channel's curve met again in the table replaces the one read
      // before, as its gamma does: a table repeating one tag cannot grow the
      // list by the square of the profile's size.
      lists[channel]->clear();
      for (uint32_t i = 0; i < n; ++i) lists[channel]->push_back(U16(tag + 12 + 2 * i));
      *gammas[channel] = std::log((*lists[channel])[n / 2] / 65536) * -1.4426891726177593;
    }
    dprintf("[TRC] channel %d entries %u gamma %f", channel, n, *gammas[channel]);
  } else if (Is(tag, "para") && U32(tag + 8) == 0 && size >= 16) {
    profile.nGammaDataType = 0;
    *gammas[channel] = S15Fixed16(tag + 12);
    dprintf("[TRC] channel %d parametric gamma %f", channel, *gammas[channel]);
  }
}

}  // namespace

void FillProfileFromICC(const std::vector<uint8_t>& icc, VxColorProfile& profile) {
  if (icc.size() < 132) return;
  const uint8_t* base = icc.data();
  const uint32_t count = U32(base + 128);
  dprintf("[ICC] tag count %u", count);
  for (uint64_t t = 0; t < count && 132 + (t + 1) * 12 <= icc.size(); ++t) {
    const uint8_t* entry = base + 132 + t * 12;
    const uint32_t offset = U32(entry + 4);
    const uint32_t size = U32(entry + 8);
    dprintf("[ICC] tag %.4s offset %u size %u", reinterpret_cast<const char*>(entry), offset, size);
    // A tag that does not lie inside the profile is skipped.
    if (uint64_t{offset} + size > icc.size()) continue;
    const uint8_t* tag = base + offset;
    if (Is(entry, "rTRC") || Is(entry, "gTRC") || Is(entry, "bTRC")) {
      ReadCurve(tag, size, Is(entry, "rTRC") ? 0 : Is(entry, "gTRC") ? 1 : 2, profile);
    } else if ((Is(entry, "rXYZ") || Is(entry, "gXYZ") || Is(entry, "bXYZ")) && size >= 20) {
      const int column = Is(entry, "rXYZ") ? 0 : Is(entry, "gXYZ") ? 1 : 2;
      for (int row = 0; row < 3; ++row) profile.ColorMatrix[row][column] = S15Fixed16(tag + 8 + 4 * row);
      dprintf("[XYZ] column %d %f %f %f", column, profile.ColorMatrix[0][column], profile.ColorMatrix[1][column],
              profile.ColorMatrix[2][column]);
    } else if (Is(entry, "wtpt") && size >= 20) {
      profile.WhiteColorX = S15Fixed16(tag + 8);
      profile.WhiteColorY = S15Fixed16(tag + 12);
      profile.WhiteColorZ = S15Fixed16(tag + 16);
      dprintf("[wtpt] %f %f %f", profile.WhiteColorX, profile.WhiteColorY, profile.WhiteColorZ);
    } else if (Is(entry, "desc")) {
      std::string text;
      for (uint32_t i = 12; i < size && tag[i] != 0; ++i) text.push_back(static_cast<char>(tag[i]));
      auto has = [&](const char* w) { return text.find(w) != std::string::npos; };
      profile.nSpaceType = has("sRGB") || has("Generic RGB")    ? 1
                           : has("opRGB") || has("Adobe RGB") ? 3
                           : has("ProPhoto RGB")              ? 2
                           : has("CIE RGB")                   ? 5
                                                              : 0;
      dprintf("[desc] %s", text.c_str());
    }
  }
}
