// RGB colour contexts: one RGB space by its primaries, white point and
// transfer curve, converting single colours (three doubles: red, green, blue,
// or the components of the other model in their usual order) to and from
// HSV, HSL, YUV, CIE XYZ and CIE LAB in double precision. Contexts are
// immutable after construction and may serve several threads at once.
#pragma once

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

enum GAMMA_MODE : int {
  GAMMA_SPACE = 0,   // the space's own curve
  GAMMA_LINEAR = 1,  // no curve
  GAMMA_POWER = 2,   // power curve with exponent 563 / 256
};

class CRGBColorContext {
 public:
  // Chromaticities x, y of red, green, blue and white.
  CRGBColorContext(double xr, double yr, double xg, double yg, double xb, double yb, double xw, double yw,
                   GAMMA_MODE eGammaMode);
  virtual ~CRGBColorContext();

  // The general curve (const forms, never overridden) and the space's own
  // curve (non-const forms, which every subclass overrides).
  virtual HRESULT GammaEncode(const double* linearRGB, double* gammaRGB) const;
  virtual HRESULT GammaEncode(const double* linearRGB, double* gammaRGB);
  virtual HRESULT GammaDecode(const double* gammaRGB, double* linearRGB) const;
  virtual HRESULT GammaDecode(const double* gammaRGB, double* linearRGB);

  // H in degrees, S and V or L in 0..1. A curve expects inputs of 0..1 with a
  // scale of 1; with GAMMA_LINEAR any scale serves.
  HRESULT ConvertToHSV(const double* RGB, double* HSV, double dScale);
  HRESULT ConvertFromHSV(const double* HSV, double* RGB, double dScale);
  HRESULT ConvertToHSL(const double* RGB, double* HSL, double dScale);
  HRESULT ConvertFromHSL(const double* HSL, double* RGB, double dScale);
  // U and V around the chroma mid value dOffset (128, 32768, ...).
  HRESULT ConvertToYUV(const double* RGB, double* YUV, double dOffset) const;
  HRESULT ConvertToYUV(const double* RGB, double* YUV, double dOffset);
  HRESULT ConvertFromYUV(const double* YUV, double* RGB, double dOffset) const;
  HRESULT ConvertFromYUV(const double* YUV, double* RGB, double dOffset);
  HRESULT ConvertToXYZ(const double* RGB, double* XYZ);
  HRESULT ConvertFromXYZ(const double* XYZ, double* RGB);
  // Fixed sRGB curve and D65 matrices, whatever the context.
  HRESULT ConvertToLAB(const double* RGB, double* LAB, double dScale);
  HRESULT ConvertFromLAB(const double* LAB, double* RGB, double dScale);
  HRESULT GetLuminance(const double* RGB, double* pdLuminance) const;
  HRESULT GetLuminance(const double* RGB, double* pdLuminance);

  HRESULT GetRGB2XYZTransformMatrix(double Matrix[3][3]) const;
  HRESULT GetXYZ2RGBTransformMatrix(double Matrix[3][3]) const;
  // Recomputes the RGB to XYZ matrix from the stored coordinates (the
  // inverse stays as it was).
  void GenerateTransformRGB2XYZ();

  HRESULT FastConvertToHSL(BYTE r, BYTE g, BYTE b, int& h, int& s, int& l);
  HRESULT FastConvertFromHSL(int h, int s, int l, BYTE& r, BYTE& g, BYTE& b);

 protected:
  GAMMA_MODE m_eGammaMode;
  double m_dPrimaryXYZ[12];      // x, y, z of red, green, blue, white
  double m_dRGB2XYZMatrix[3][3];  // white with Y = 1
  double m_dXYZ2RGBMatrix[3][3];
};

// sRGB primaries and D65; GAMMA_SPACE is the sRGB curve.
class CSRGBColorContext : public CRGBColorContext {
 public:
  explicit CSRGBColorContext(GAMMA_MODE eGammaMode);
  using CRGBColorContext::GammaDecode;
  using CRGBColorContext::GammaEncode;
  HRESULT GammaEncode(const double* linearRGB, double* gammaRGB) override;
  HRESULT GammaDecode(const double* gammaRGB, double* linearRGB) override;
};

// Adobe RGB; GAMMA_SPACE is the power curve.
class CAdobeRGBColorContext : public CRGBColorContext {
 public:
  explicit CAdobeRGBColorContext(GAMMA_MODE eGammaMode);
  ~CAdobeRGBColorContext() override;
  using CRGBColorContext::GammaDecode;
  using CRGBColorContext::GammaEncode;
  HRESULT GammaEncode(const double* linearRGB, double* gammaRGB) override;
  HRESULT GammaDecode(const double* gammaRGB, double* linearRGB) override;
};

// Adobe wide-gamut RGB (D50); GAMMA_SPACE is the power curve.
class CAdobeWideGamutRGBColorContext : public CRGBColorContext {
 public:
  explicit CAdobeWideGamutRGBColorContext(GAMMA_MODE eGammaMode);
  ~CAdobeWideGamutRGBColorContext() override;
  using CRGBColorContext::GammaDecode;
  using CRGBColorContext::GammaEncode;
  HRESULT GammaEncode(const double* linearRGB, double* gammaRGB) override;
  HRESULT GammaDecode(const double* gammaRGB, double* linearRGB) override;
};

// CIE RGB (equal-energy white); always the general curve.
class CCIERGBColorContext : public CRGBColorContext {
 public:
  explicit CCIERGBColorContext(GAMMA_MODE eGammaMode);
  ~CCIERGBColorContext() override;
  using CRGBColorContext::GammaDecode;
  using CRGBColorContext::GammaEncode;
  HRESULT GammaEncode(const double* linearRGB, double* gammaRGB) override;
  HRESULT GammaDecode(const double* gammaRGB, double* linearRGB) override;
};
