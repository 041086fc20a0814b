// The effect registry's creation tables for the tone and masked tone
// families: which
// class each (identifier, version) pair makes, one object per pair, and no
// object for the versions that have no row.
#include <gtest/gtest.h>

#include <functional>

#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/tone/AutoToneAdjuster.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/effect/detail/LightInfo.h"
#include "retouch/effect/detail/LightDetailControl.h"
#include "retouch/effect/detail/LightDetailControl4.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "retouch/effect/masks/MaskDodgeBurnAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/effect/masks/MaskWhitenToothAdjuster.h"
#include "retouch/effect/tone/SplitToneEffect.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/effect/tone/ToneCurveControl.h"

namespace {

// Tells whether the object behind an untyped pointer is a T or a class derived from T; null
// answers false. Because a derived class also passes, a row that must rule out a later class needs
// an extra negative check, as the version-3 predicates below have.
template <class T>
bool Is(void* p) {
  // dynamic_cast cannot start from void*, so the pointer is first taken back to CBaseEffect. That
  // is valid only if the address handed out is that of the CBaseEffect part; an address of another
  // base would make the cast undefined.
  return p && dynamic_cast<T*>(static_cast<CBaseEffect*>(p)) != nullptr;
}

// Asks one handler for the object of each listed pair and checks its dynamic type, or its absence,
// then asks again to see that the same address comes back. The comparisons after the loop check
// the reverse, that different pairs do not share an object even when their class is the same.
TEST(EffectTableTone, PairsMakeTheirClasses) {
  struct Case {
    _FUNCTION_ID id;
    EFFECT_VERSION version;
    std::function<bool(void*)> is;  // null: no object for the pair
  };
  // CMaskExposureAdjuster6 derives from CMaskExposureAdjuster, so the
  // version-3 rows also check that they do not make the later class.
  const auto exposure3 = [](void* p) { return Is<CMaskExposureAdjuster>(p) && !Is<CMaskExposureAdjuster6>(p); };
  // Is<CToneControl> alone would also accept a later tone class derived from it, so both later
  // classes are excluded by name. Versions 3 and 4 share this check.
  const auto tone3 = [](void* p) { return Is<CToneControl>(p) && !Is<CToneControl6>(p) && !Is<CToneControl8>(p); };
  // The same exclusion for the lighting information: a CLightInfo8 returned for version 3 or 4
  // fails here.
  const auto light3 = [](void* p) { return Is<CLightInfo>(p) && !Is<CLightInfo8>(p); };
  // The null rows pin down that a version without a row does not fall back to a neighbour. For
  // example, FUNCTION_SET_TONE has objects at versions 4 and 6, yet version 5 must give null and
  // not the object of version 4. A row added to the registry for such a pair makes this test fail
  // until the row here names its class.
  const Case cases[] = {
      {FUNCTION_SET_TONE, EFFECT_VERSION_3, tone3},
      {FUNCTION_SET_TONE, EFFECT_VERSION_4, tone3},
      {FUNCTION_SET_TONE, EFFECT_VERSION_5, nullptr},
      {FUNCTION_SET_TONE, EFFECT_VERSION_6, &Is<CToneControl6>},
      {FUNCTION_SET_TONE, EFFECT_VERSION_7, nullptr},
      {FUNCTION_SET_TONE, EFFECT_VERSION_8, &Is<CToneControl8>},
      {FUNCTION_SET_TONE, EFFECT_VERSION_9, nullptr},
      {FUNCTION_DETECT_AUTO_TONE, EFFECT_VERSION_3, &Is<CAutoToneAdjuster>},
      {FUNCTION_DETECT_AUTO_TONE, EFFECT_VERSION_4, &Is<CAutoToneAdjuster>},
      {FUNCTION_DETECT_AUTO_TONE, EFFECT_VERSION_8, nullptr},
      {FUNCTION_GET_LIGHTING_INFO, EFFECT_VERSION_3, light3},
      {FUNCTION_GET_LIGHTING_INFO, EFFECT_VERSION_4, light3},
      {FUNCTION_GET_LIGHTING_INFO, EFFECT_VERSION_6, nullptr},
      {FUNCTION_GET_LIGHTING_INFO, EFFECT_VERSION_8, &Is<CLightInfo8>},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_3, &Is<CLightDetailControl>},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_4, &Is<CLightDetailControl4>},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_5, nullptr},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_6, &Is<CLightDetailControl6>},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_7, nullptr},
      {FUNCTION_SET_LIGHT, EFFECT_VERSION_8, &Is<CLightDetailControl8>},
      {FUNCTION_SET_TONECURVE, EFFECT_VERSION_3, &Is<CToneCurveControl>},
      {FUNCTION_SET_TONECURVE_RGB, EFFECT_VERSION_3, &Is<CToneCurveControl>},
      {FUNCTION_SET_TONECURVE, EFFECT_VERSION_8, nullptr},
      {FUNCTION_SET_SPLITTONE, EFFECT_VERSION_3, &Is<CSplitToneEffect>},
      {FUNCTION_SET_SPLITTONE, EFFECT_VERSION_6, nullptr},
      {FUNCTION_SET_TONE_MASK, EFFECT_VERSION_3, &Is<CMaskToneAdjuster>},
      {FUNCTION_SET_TONE_MASK, EFFECT_VERSION_4, &Is<CMaskToneAdjuster>},
      {FUNCTION_SET_TONE_MASK, EFFECT_VERSION_6, nullptr},
      {FUNCTION_SET_WHITENTOOTH_MASK, EFFECT_VERSION_3, &Is<CMaskWhitenToothAdjuster>},
      {FUNCTION_SET_WHITENTOOTH_MASK, EFFECT_VERSION_4, nullptr},
      {FUNCTION_SET_DODGEBURN_MASK, EFFECT_VERSION_3, &Is<CMaskDodgeBurnAdjuster>},
      {FUNCTION_SET_DODGEBURN_MASK, EFFECT_VERSION_8, nullptr},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_3, exposure3},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_4, nullptr},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_5, nullptr},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_6, &Is<CMaskExposureAdjuster6>},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_7, nullptr},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_8, &Is<CMaskExposureAdjuster8>},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_9, nullptr},
      {FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_LATEST, nullptr},
      // The camera-correction exposure runs on the previous version's
      // exposure effect.
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_3, nullptr},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_6, nullptr},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_8, &Is<CMaskExposureAdjuster6>},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_9, &Is<CMaskExposureAdjuster8>},
      // One hue-band colour control per hue-band feature.
      {FUNCTION_SET_HSLCOLOR, EFFECT_VERSION_3, &Is<CHSVColorControl>},
      {FUNCTION_SET_HSLCOLOR, EFFECT_VERSION_4, nullptr},
      {FUNCTION_SET_BLACKWHITE, EFFECT_VERSION_3, &Is<CHSVColorControl>},
      {FUNCTION_SET_BWTINT, EFFECT_VERSION_3, &Is<CHSVColorControl>},
      {FUNCTION_SET_BLACKWHITE_MASK, EFFECT_VERSION_3, &Is<CHSVColorControl>},
      {FUNCTION_SET_HSLCOLOR_MASK, EFFECT_VERSION_3, &Is<CHSVColorControl>},
  };
  // The same handler serves the whole table and the comparisons below, since the identity of
  // objects is checked within one registry.
  CEffectHandler handler;
  for (const Case& c : cases) {
    void* p = handler.GetEffectByID(c.id, c.version);
    // An empty std::function tests false, and calling one throws std::bad_function_call, so the
    // null rows must leave the loop body before the predicate is called.
    if (!c.is) {
      EXPECT_EQ(nullptr, p) << c.id << " v" << c.version;
      continue;
    }
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong pair, each with
    // its identifier and version.
    EXPECT_TRUE(c.is(p)) << c.id << " v" << c.version;
    EXPECT_EQ(p, handler.GetEffectByID(c.id, c.version)) << c.id << " v" << c.version;
  }
  // Two pairs of one class are two objects.
  EXPECT_NE(handler.GetEffectByID(FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_6),
            handler.GetEffectByID(FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_8));
  // Both identifiers make a CToneCurveControl at version 3, so only the identifier tells these two
  // objects apart.
  EXPECT_NE(handler.GetEffectByID(FUNCTION_SET_TONECURVE, EFFECT_VERSION_3),
            handler.GetEffectByID(FUNCTION_SET_TONECURVE_RGB, EFFECT_VERSION_3));
  // Here the identifier and the class, CMaskToneAdjuster, are the same and only the version
  // differs, so the version must be part of what selects the object.
  EXPECT_NE(handler.GetEffectByID(FUNCTION_SET_TONE_MASK, EFFECT_VERSION_3),
            handler.GetEffectByID(FUNCTION_SET_TONE_MASK, EFFECT_VERSION_4));
}

}  // namespace
