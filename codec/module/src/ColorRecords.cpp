#include "ColorRecords.h"

#include <cstddef>

const int Vx_PIXEL_1BYTES = 1;
const int Vx_PIXEL_3BYTES = 3;
const int Vx_PIXEL_4BYTES = 4;
const int Vx_PIXEL_6BYTES = 6;
const int Vx_PIXEL_8BYTES = 8;

const double Bradford_MA[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
const double Bradford_MA_INV[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                      {0.4323053, 0.5183603, 0.0492912},
                                      {-0.0085287, 0.0400428, 0.9684867}};
const double CM_sRGB_RGB2XYZ_D65[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                          {0.2126729, 0.7151522, 0.072175},
                                          {0.0193339, 0.119192, 0.9503041}};
const double CM_sRGB_XYZ2RGB_D65[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                          {-0.969266, 1.8760108, 0.041556},
                                          {0.0556434, -0.2040259, 1.0572252}};
const double CM_sRGB_RGB2XYZ_D50[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                          {0.2225045, 0.7168786, 0.0606169},
                                          {0.0139322, 0.0971045, 0.7141733}};
const double CM_sRGB_XYZ2RGB_D50[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                          {-0.9787684, 1.9161415, 0.033454},
                                          {0.0719453, -0.2289914, 1.4052427}};
const double CM_ProPhotoRGB_RGB2XYZ_D50[3][3] = {{0.7976749, 0.1351917, 0.0313534},
                                                 {0.2880402, 0.7118741, 0.0000857},
                                                 {0.0, 0.0, 0.82521}};
const double CM_ProPhotoRGB_XYZ2RGB_D50[3][3] = {{1.3459433, -0.2556075, -0.0511118},
                                                 {-0.5445989, 1.5081673, 0.0205351},
                                                 {0.0, 0.0, 1.2118128}};
const double CM_AdobeRGB_RGB2XYZ_D65[3][3] = {{0.5767309, 0.185554, 0.1881852},
                                              {0.2973769, 0.6273491, 0.0752741},
                                              {0.0270343, 0.0706872, 0.9911085}};
const double CM_AdobeRGB_XYZ2RGB_D65[3][3] = {{2.041369, -0.5649464, -0.3446944},
                                              {-0.969266, 1.8760108, 0.041556},
                                              {0.0134474, -0.1183897, 1.0154096}};
const double CM_AdobeRGB_RGB2XYZ_D50[3][3] = {{0.6097559, 0.2052401, 0.149224},
                                              {0.3111242, 0.625656, 0.0632197},
                                              {0.0194811, 0.0608902, 0.7448387}};
const double CM_AdobeRGB_XYZ2RGB_D50[3][3] = {{1.9624274, -0.6105343, -0.3413404},
                                              {-0.9787684, 1.9161415, 0.033454},
                                              {0.0286869, -0.1406752, 1.3487655}};
const double CM_AppleRGB_RGB2XYZ_D65[3][3] = {{0.4497288, 0.3162486, 0.1844926},
                                              {0.2446525, 0.6720283, 0.0833192},
                                              {0.0251848, 0.1411824, 0.9224628}};
const double CM_AppleRGB_XYZ2RGB_D65[3][3] = {{2.9515373, -1.2894116, -0.4738445},
                                              {-1.0851093, 1.9908566, 0.0372026},
                                              {0.0854934, -0.2694964, 1.0912975}};
const double CM_AppleRGB_RGB2XYZ_D50[3][3] = {{0.4755678, 0.3396722, 0.14898},
                                              {0.2551812, 0.6725693, 0.0722496},
                                              {0.0184697, 0.1133771, 0.6933632}};
const double CM_AppleRGB_XYZ2RGB_D50[3][3] = {{2.8510695, -1.3605261, -0.4708281},
                                              {-1.092768, 2.0348871, 0.0227598},
                                              {0.1027403, -0.2964984, 1.4510659}};
const double CM_CIERGB_RGB2XYZ_E[3][3] = {
    {0.488718, 0.3106803, 0.2006017}, {0.1762044, 0.8129847, 0.0108109}, {0.0, 0.0102048, 0.9897952}};
const double CM_CIERGB_XYZ2RGB_E[3][3] = {{2.3706743, -0.9000405, -0.4706338},
                                          {-0.513885, 1.4253036, 0.0885814},
                                          {0.0052982, -0.0146949, 1.0093968}};
const double CM_CIERGB_RGB2XYZ_D50[3][3] = {{0.486887, 0.3062984, 0.1710347},
                                            {0.1746583, 0.8247541, 0.0005877},
                                            {-0.0012563, 0.0169832, 0.8094831}};
const double CM_CIERGB_XYZ2RGB_D50[3][3] = {{2.3638081, -0.867603, -0.4988161},
                                            {-0.500594, 1.3962369, 0.1047562},
                                            {0.0141712, -0.03064, 1.2323842}};
const double CM_SMPTECRGB_RGB2XYZ_D65[3][3] = {{0.3935891, 0.3652497, 0.1916313},
                                               {0.2124132, 0.7010437, 0.0865432},
                                               {0.0187423, 0.1119313, 0.9581563}};
const double CM_SMPTECRGB_XYZ2RGB_D65[3][3] = {{3.505396, -1.7394894, -0.543964},
                                               {-1.0690722, 1.9778245, 0.0351722},
                                               {0.05632, -0.1970226, 1.0502026}};
const double CM_SMPTECRGB_RGB2XYZ_D50[3][3] = {{0.416329, 0.3931464, 0.1547446},
                                               {0.2216999, 0.7032549, 0.0750452},
                                               {0.0136576, 0.0913604, 0.720192}};
const double CM_SMPTECRGB_XYZ2RGB_D50[3][3] = {{3.392194, -1.8264027, -0.5385522},
                                               {-1.0770996, 2.0213975, 0.0207989},
                                               {0.0723073, -0.2217902, 1.3960932}};
const double CM_WideGamutRGB_RGB2XYZ_D50[3][3] = {{0.7161046, 0.1009296, 0.1471858},
                                                  {0.2581874, 0.7249378, 0.0168748},
                                                  {0.0, 0.0517813, 0.7734287}};
const double CM_WideGamutRGB_XYZ2RGB_D50[3][3] = {{1.4628067, -0.1840623, -0.2743606},
                                                  {-0.5217933, 1.4472381, 0.0677227},
                                                  {0.0349342, -0.096893, 1.2884099}};

// The profile's white point and matrix are laid out exactly as a context.
static_assert(offsetof(VxColorProfile, WhiteColorY) == offsetof(VxColorProfile, WhiteColorX) + 8 &&
                  offsetof(VxColorProfile, WhiteColorZ) == offsetof(VxColorProfile, WhiteColorX) + 16 &&
                  offsetof(VxColorProfile, ColorMatrix) == offsetof(VxColorProfile, WhiteColorX) + 24 &&
                  offsetof(VxColorContext, pColorMatrix) == 24 && sizeof(VxColorContext) == 96,
              "a profile's colour context is read in place");

VxColorContext* ColorContextOf(VxColorProfile* profile) {
  return profile ? reinterpret_cast<VxColorContext*>(&profile->WhiteColorX) : nullptr;
}
