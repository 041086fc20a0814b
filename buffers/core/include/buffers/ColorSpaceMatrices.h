// The standard conversion matrices of the RGB colour spaces, row-major 3 x 3:
// RGB2XYZ takes linear (R, G, B) to CIE XYZ under the named white, XYZ2RGB
// is its inverse; and the Bradford cone response with its inverse. The D50
// pairs are the colour manager's built-in matrices; scripts see them all
// beside the colour profiles.
#pragma once

// Chromatic adaptation (Bradford cone response) and its inverse; then, per
// RGB space and white, linear RGB to CIE XYZ and back.
extern const double Bradford_MA[3][3];
extern const double Bradford_MA_INV[3][3];
extern const double CM_sRGB_RGB2XYZ_D65[3][3];
extern const double CM_sRGB_XYZ2RGB_D65[3][3];
extern const double CM_sRGB_RGB2XYZ_D50[3][3];
extern const double CM_sRGB_XYZ2RGB_D50[3][3];
extern const double CM_ProPhotoRGB_RGB2XYZ_D50[3][3];
extern const double CM_ProPhotoRGB_XYZ2RGB_D50[3][3];
extern const double CM_AdobeRGB_RGB2XYZ_D65[3][3];
extern const double CM_AdobeRGB_XYZ2RGB_D65[3][3];
extern const double CM_AdobeRGB_RGB2XYZ_D50[3][3];
extern const double CM_AdobeRGB_XYZ2RGB_D50[3][3];
extern const double CM_AppleRGB_RGB2XYZ_D65[3][3];
extern const double CM_AppleRGB_XYZ2RGB_D65[3][3];
extern const double CM_AppleRGB_RGB2XYZ_D50[3][3];
extern const double CM_AppleRGB_XYZ2RGB_D50[3][3];
extern const double CM_CIERGB_RGB2XYZ_E[3][3];
extern const double CM_CIERGB_XYZ2RGB_E[3][3];
extern const double CM_CIERGB_RGB2XYZ_D50[3][3];
extern const double CM_CIERGB_XYZ2RGB_D50[3][3];
extern const double CM_SMPTECRGB_RGB2XYZ_D65[3][3];
extern const double CM_SMPTECRGB_XYZ2RGB_D65[3][3];
extern const double CM_SMPTECRGB_RGB2XYZ_D50[3][3];
extern const double CM_SMPTECRGB_XYZ2RGB_D50[3][3];
extern const double CM_WideGamutRGB_RGB2XYZ_D50[3][3];
extern const double CM_WideGamutRGB_XYZ2RGB_D50[3][3];
