/*
 * Translates between ICC profiles and the codec's colour records, using Little CMS for the profile
 * format. The table of named spaces is the common source: profiles are built from it for encoding,
 * and the same built profiles are read back to get the matrices that parsed files are compared
 * with. Those reference records and the encoder profiles are made once, on first use, and shared
 * for the rest of the process. Parsing fills a local record and copies it out at the end, so a
 * rejected profile leaves the caller's record unchanged.
 */
#include "ColorProfiles.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "ByteIO.h"

namespace vxcodec {
namespace {

// white and primaries are xyY chromaticities. In gamma, a toe above 0 is the divisor of a linear
// segment near black; 0 means a plain power curve.
struct StandardSpace {
  int number;
  const char* description;
  cmsCIExyY white;
  cmsCIExyYTRIPLE primaries;
  GammaCurve gamma;
};

// Chromaticities and transfer functions of the spaces the codec names.
const StandardSpace kSpaces[] = {
    {VXCOLOR_SRGB, "sRGB", {0.3127, 0.3290, 1.0},
     {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, {2.4, 12.92}},
    {VXCOLOR_ADOBE_RGB, "Adobe RGB (1998) compatible", {0.3127, 0.3290, 1.0},
     {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, {563.0 / 256.0, 0.0}},
    {VXCOLOR_PROPHOTO_RGB, "ProPhoto RGB", {0.3457, 0.3585, 1.0},
     {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, {1.8, 0.0}},
};

// An unknown number gets the first entry, sRGB, so callers always have a space to work with.
const StandardSpace& SpaceOf(int number) {
  for (const StandardSpace& s : kSpaces)
    if (s.number == number) return s;
  return kSpaces[0];
}

void SilentLog(cmsContext, cmsUInt32Number, const char*) {}

struct ContextDeleter {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileDeleter {
  void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

// The handler is set on this context alone, so other users of the library in the process keep
// theirs. Null when the context cannot be created.
ContextPtr QuietContext() {
  ContextPtr ctx(cmsCreateContext(nullptr, nullptr));
  if (ctx) cmsSetLogErrorHandlerTHR(ctx.get(), SilentLog);
  return ctx;
}

cmsToneCurve* BuildCurve(cmsContext ctx, const GammaCurve& g) {
  if (g.toe > 0) {
    // IEC 61966-2-1: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
    const double p[5] = {g.exponent, 1.0 / 1.055, 0.055 / 1.055, 1.0 / g.toe, 0.04045};
    return cmsBuildParametricToneCurve(ctx, 4, p);
  }
  return cmsBuildGamma(ctx, g.exponent);
}

bool SaveStandard(const StandardSpace& s, std::vector<uint8_t>* out) {
  // Declared first and so destroyed last: the curve and profile below belong to this context and
  // must be released before it.
  ContextPtr ctx = QuietContext();
  if (!ctx) return false;
  std::unique_ptr<cmsToneCurve, CurveDeleter> curve(BuildCurve(ctx.get(), s.gamma));
  if (!curve) return false;
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  ProfilePtr profile(cmsCreateRGBProfileTHR(ctx.get(), &s.white, &s.primaries, curves));
  if (!profile) return false;
  cmsMLU* desc = cmsMLUalloc(ctx.get(), 1);
  cmsMLU* copyright = cmsMLUalloc(ctx.get(), 1);
  // The && chain stops at the first failure, so the setters never see a null block. Writing a tag
  // stores a copy, which is why both blocks are freed whatever the result.
  bool ok = desc && copyright && cmsMLUsetASCII(desc, "en", "US", s.description) &&
            cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely") &&
            cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, desc) &&
            cmsWriteTag(profile.get(), cmsSigCopyrightTag, copyright);
  if (desc) cmsMLUfree(desc);
  if (copyright) cmsMLUfree(copyright);
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only reports the size; the second fills the buffer.
  if (!ok || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return false;
  out->resize(size);
  return cmsSaveProfileToMem(profile.get(), out->data(), &size) != 0;
}

bool ReadCurve(cmsHPROFILE profile, cmsTagSignature sig, tagColorSpaceInfo* info, int channel,
               double* exponent) {
  // The curve belongs to the profile, so it is not freed here. It is sampled evenly from 0 to 1
  // with both ends included.
  auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile, sig));
  if (!curve) return false;
  for (int i = 0; i < VXCOLOR_CURVE_POINTS; ++i)
    info->dGammaCurve[channel][i] =
        cmsEvalToneCurveFloat(curve, float(i) / float(VXCOLOR_CURVE_POINTS - 1));
  info->nGammaCurveCount[channel] = VXCOLOR_CURVE_POINTS;
  *exponent = 0;
  // Type 1 is a pure power curve. A linear curve of another kind counts as exponent 1; anything
  // else stays 0, meaning that no single exponent describes it.
  if (cmsGetToneCurveParametricType(curve) == 1)
    *exponent = cmsGetToneCurveParams(curve)[0];
  else if (cmsIsToneCurveLinear(curve))
    *exponent = 1.0;
  return true;
}

bool Near(const double a[3][3], const double b[3][3], double tolerance) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(a[i][j] - b[i][j]) > tolerance) return false;
  return true;
}

bool ReadIcc(const uint8_t* data, size_t size, tagColorSpaceInfo* info) {
  // An ICC header alone is 128 bytes, and the library takes a 32-bit size.
  if (!data || size < 128 || size > 0xFFFFFFFFu) return false;
  ContextPtr ctx = QuietContext();
  if (!ctx) return false;
  ProfilePtr profile(cmsOpenProfileFromMemTHR(ctx.get(), data, cmsUInt32Number(size)));
  if (!profile) return false;
  cmsHPROFILE h = profile.get();
  const cmsColorSpaceSignature space = cmsGetColorSpace(h);
  if (space != cmsSigRgbData && space != cmsSigGrayData) return false;
  // The record is about 100 KB: keep it off the stack.
  auto owned = std::make_unique<tagColorSpaceInfo>();
  tagColorSpaceInfo& parsed = *owned;
  const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(h);
  // ICC defines intents 0 to 3; any other header value is recorded as 4.
  parsed.nIntent = intent <= 3 ? int32_t(intent) : 4;
  double exponents[3] = {0, 0, 0};
  bool curves;
  if (space == cmsSigGrayData) {
    curves = ReadCurve(h, cmsSigGrayTRCTag, &parsed, 0, &exponents[0]);
    if (curves) {
      // A grey profile has one curve, repeated here so that the record has three channels like an
      // RGB one. Its matrix is left at the default.
      for (int c = 1; c < 3; ++c) {
        std::memcpy(parsed.dGammaCurve[c], parsed.dGammaCurve[0], sizeof(parsed.dGammaCurve[0]));
        parsed.nGammaCurveCount[c] = parsed.nGammaCurveCount[0];
        exponents[c] = exponents[0];
      }
    }
  } else {
    curves = ReadCurve(h, cmsSigRedTRCTag, &parsed, 0, &exponents[0]) &&
             ReadCurve(h, cmsSigGreenTRCTag, &parsed, 1, &exponents[1]) &&
             ReadCurve(h, cmsSigBlueTRCTag, &parsed, 2, &exponents[2]);
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorants[c]));
      // A missing colorant leaves its column at the default and does not reject the profile.
      // Columns are red, green, blue; rows are X, Y, Z.
      if (!xyz) continue;
      parsed.dMatrix[0][c] = xyz->X;
      parsed.dMatrix[1][c] = xyz->Y;
      parsed.dMatrix[2][c] = xyz->Z;
    }
  }
  if (curves) {
    parsed.bGamma = true;
    // Type 0 needs a usable exponent in all three channels. Exponents of 2.2, 2.2 and 0 give type
    // 1 with dGamma all zero, leaving the sampled tables to describe the curves.
    const bool powers = exponents[0] > 0 && exponents[1] > 0 && exponents[2] > 0;
    parsed.nGammaType = powers ? 0 : 1;
    for (int c = 0; c < 3; ++c) parsed.dGamma[c] = powers ? exponents[c] : 0.0;
  }
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
  const cmsCIEXYZ* d50 = cmsD50_XYZ();
  // A profile without a white point tag gets D50, the ICC connection space's white.
  parsed.dWhitePoint[0] = white ? white->X : d50->X;
  parsed.dWhitePoint[1] = white ? white->Y : d50->Y;
  parsed.dWhitePoint[2] = white ? white->Z : d50->Z;
  parsed.nColorSpace = 0;
  *info = parsed;
  return true;
}

// The D50 matrices of the standard spaces, from their own profiles.
const tagColorSpaceInfo* StandardRecords() {
  // A function-local static, so the first caller builds the table and concurrent callers wait for
  // it. It goes through ReadIcc because ParseIccProfile calls this function and would re-enter the
  // initialisation. Entries keep the order of kSpaces.
  static tagColorSpaceInfo* records = [] {
    static tagColorSpaceInfo table[3];
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> icc;
      if (SaveStandard(kSpaces[i], &icc)) ReadIcc(icc.data(), icc.size(), &table[i]);
      table[i].nColorSpace = kSpaces[i].number;
    }
    return table;
  }();
  return records;
}

}  // namespace

GammaCurve GammaOfSpace(int colorSpace) { return SpaceOf(colorSpace).gamma; }

bool ParseIccProfile(const uint8_t* data, size_t size, tagColorSpaceInfo* info) {
  auto owned = std::make_unique<tagColorSpaceInfo>();
  tagColorSpaceInfo& parsed = *owned;
  if (!ReadIcc(data, size, &parsed)) return false;
  // Which named space the colorants are, within the rounding of s15Fixed16.
  const tagColorSpaceInfo* standard = StandardRecords();
  // The name rests on the matrix, not the curve's shape: sRGB primaries with a 2.2 power curve are
  // still named sRGB. A matrix entry of 0.4361 against 0.4375 differs by 0.0014 and matches;
  // 0.4385 does not.
  for (int i = 0; i < 3; ++i)
    if (parsed.nGammaCurveCount[0] > 0 && Near(parsed.dMatrix, standard[i].dMatrix, 0.002))
      parsed.nColorSpace = standard[i].nColorSpace;
  *info = parsed;
  return true;
}

// Starts from the reference record for matrix and white point, then replaces the gamma part.
// Linear output gets exponent 1.0 and identity tables.
void FillStandardSpace(int colorSpace, bool gammaEncoded, tagColorSpaceInfo* info) {
  const StandardSpace& s = SpaceOf(colorSpace);
  const tagColorSpaceInfo* standard = StandardRecords();
  for (int i = 0; i < 3; ++i)
    if (kSpaces[i].number == s.number) *info = standard[i];
  info->nColorSpace = s.number;
  info->bGamma = true;
  info->nGammaType = 0;
  for (int c = 0; c < 3; ++c) {
    info->dGamma[c] = gammaEncoded ? s.gamma.exponent : 1.0;
    // Encoded spaces without a toe skip this and keep the tables sampled from their built profile.
    if (!gammaEncoded || s.gamma.toe > 0) {
      // Tables that match the exponents above (sRGB keeps its toe).
      for (int i = 0; i < VXCOLOR_CURVE_POINTS; ++i) {
        const double x = double(i) / (VXCOLOR_CURVE_POINTS - 1);
        info->dGammaCurve[c][i] = gammaEncoded ? (x <= 0.04045 ? x / 12.92
                                                               : std::pow((x + 0.055) / 1.055, 2.4))
                                               : x;
      }
      info->nGammaCurveCount[c] = VXCOLOR_CURVE_POINTS;
    }
  }
  // Encoded sRGB is not a pure power, so its type points to the tables although dGamma holds 2.4.
  if (gammaEncoded && s.gamma.toe > 0) info->nGammaType = 1;
}

// The result points into static storage: callers must not free it, and it stays valid between
// calls. Null for spaces outside the three, or when no profile could be made.
const std::vector<uint8_t>* ProfileForEncode(int colorSpace) {
  if (colorSpace != VXCOLOR_SRGB && colorSpace != VXCOLOR_ADOBE_RGB &&
      colorSpace != VXCOLOR_PROPHOTO_RGB)
    return nullptr;
  static std::once_flag once;
  static std::vector<uint8_t> profiles[3];
  // Filled once under call_once and only read afterwards, so later calls need no lock.
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      if (kSpaces[i].number == VXCOLOR_PROPHOTO_RGB) {
        // A ProPhoto profile file beside the codec's library takes precedence; when it is absent
        // or empty, the loop falls through to the built one.
        std::ifstream file(CodecDirectory() + "/ProPhotoRGB.icm", std::ios::binary);
        if (file) profiles[i].assign(std::istreambuf_iterator<char>(file), {});
        if (!profiles[i].empty()) continue;
      }
      SaveStandard(kSpaces[i], &profiles[i]);
    }
  });
  for (int i = 0; i < 3; ++i)
    if (kSpaces[i].number == colorSpace) return profiles[i].empty() ? nullptr : &profiles[i];
  return nullptr;
}

// Builds from the table each time and does not look at the profile file that ProfileForEncode
// prefers.
bool BuildProPhotoProfile(std::vector<uint8_t>* out) {
  return SaveStandard(SpaceOf(VXCOLOR_PROPHOTO_RGB), out);
}

}  // namespace vxcodec
