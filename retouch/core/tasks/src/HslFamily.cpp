// The hue-band colour family: one colour control serves the HSL, black and
// white, tint and masked forms. The records stay untranslated (and the
// translation answers E_NOTIMPL) until their processors come.
#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_BLACKWHITE, 3, nullptr, &MakeEffect<CHSVColorControl>, {}, {}},
    {FUNCTION_SET_HSLCOLOR, 3, nullptr, &MakeEffect<CHSVColorControl>, {}, {}},
    {FUNCTION_SET_BWTINT, 3, nullptr, &MakeEffect<CHSVColorControl>, {}, {}},
    {FUNCTION_SET_BLACKWHITE_MASK, 3, nullptr, &MakeEffect<CHSVColorControl>, {}, {}},
    {FUNCTION_SET_HSLCOLOR_MASK, 3, nullptr, &MakeEffect<CHSVColorControl>, {}, {}},
};

}  // namespace

extern const EffectFamily kHslFamily = MakeFamily("HSL", kRows);
