// The task record: how one task crosses between the retouch module and the
// core, both ways. The module and the core are built apart against this one
// declaration, so its size, offsets and defaults are part of the interface
// and pinned below.
//
// A header (function identifier, effect version) and one slot per setting
// record; a task reads the header and its own slot. Each slot is named by its
// record type (the two object-clone slots: object clone, then wrinkle
// removal). Arrays the face records and the camera table point to belong to
// the side that filled the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definitions/SettingRecords.h"
#include "definitions/SharedRecords.h"

// Declaration order is layout order, so a slot that is inserted, moved or resized shifts the slots
// after it. Members that bear the name of their own type need the leading :: because a plain name
// would change its meaning inside the struct, which GCC rejects.
struct tagTaskInfo {
  // The slots' own constructors run first, then the body clears the reserved bytes and sets the
  // remaining defaults. Raw memory cast to this type has neither those defaults nor the virtual
  // table pointers of the face records, so a record must be constructed. Clearing a whole record
  // with memset would wipe those pointers.
  tagTaskInfo();

  // Held as int32_t rather than as _FUNCTION_ID, so the field stays four bytes whatever type
  // underlies the enumeration. A new record holds FUNCTION_ID_UNKNOWN.
  int32_t functionId;
  // A new record holds EFFECT_VERSION_LATEST, so a task meant for another version must set this
  // after construction.
  int32_t effectVersion;
  ::tagWBSetting tagWBSetting;
  ::tagMaskWBSettingArray tagMaskWBSettingArray;
  ::tagToneSetting tagToneSetting;
  ::tagHDRSetting tagHDRSetting;
  ::tagMaskToneSettingArray tagMaskToneSettingArray;
  ::MaskToothSetting MaskToothSetting;
  ::MaskDodgeBurnSetting MaskDodgeBurnSetting;
  ::MaskTintSetting MaskTintSetting;
  ::tagMaskBWTintSettingArray tagMaskBWTintSettingArray;
  ::tagMaskBWSetting tagMaskBWSetting;
  ::tagMaskBWSettingArray tagMaskBWSettingArray;
  ::MaskBlurSetting MaskBlurSetting;
  ::tagMaskBlurSettingArray tagMaskBlurSettingArray;
  ::MaskLensBlurSetting MaskLensBlurSetting;
  ::MaskGrainSetting MaskGrainSetting;
  ::tagMaskDefringeSetting tagMaskDefringeSetting;
  ::tagBrushSetting tagBrushSetting;
  ::tagRedEyeDetectionSetting tagRedEyeDetectionSetting;
  ::tagRedEyeRecoverySetting tagRedEyeRecoverySetting;
  ::tagToneLevelSetting tagToneLevelSetting;
  ::tagToneLevelRGBSetting tagToneLevelRGBSetting;
  ::tagToneCurveSetting tagToneCurveSetting;
  ::tagToneCurveRGBSetting tagToneCurveRGBSetting;
  ::tagClaritySetting tagClaritySetting;
  ::tagMaskClaritySettingArray tagMaskClaritySettingArray;
  ::tagSaturationSetting tagSaturationSetting;
  // The saturation slot starts at 16672 and the next one at 16716, which makes 44 bytes: 20 for
  // the record with any padding, and these 24. Without them the later slots would move forward.
  BYTE bReservedAfterSaturation[24];  // read by neither side
  ::tagMaskSaturationSettingArray tagMaskSaturationSettingArray;
  ::tagHSLColorSetting tagHSLColorSetting;
  ::tagMaskHSLSettingArray tagMaskHSLSettingArray;
  ::tagCropRotateSetting tagCropRotateSetting;
  ::tagDeNoiseSetting tagDeNoiseSetting;
  ::tagMaskDeNoiseSettingArray tagMaskDeNoiseSettingArray;
  ::tagtOvUdExposureSetting tagtOvUdExposureSetting;
  ::tagSharpenSetting tagSharpenSetting;
  ::tagMaskSharpnessSettingArray tagMaskSharpnessSettingArray;
  ::tagVignetteSetting tagVignetteSetting;
  ::tagLensCorrectSetting tagLensCorrectSetting;
  ::tagBWLuminanceSetting tagBWLuminanceSetting;
  ::tagColorsplashSetting tagColorsplashSetting;
  ::tagMaskColorsplashSetting tagMaskColorsplashSetting;
  ::tagMaskColorsplashSettingArray tagMaskColorsplashSettingArray;
  ::tagHueShiftSetting tagHueShiftSetting;
  // Takes 4 of the 24 bytes between the hue-shift slot at 32248 and the spot-removal slot at
  // 32272.
  BYTE bReservedAfterHueShift[4];
  ::tagSpotRemoveSetting tagSpotRemoveSetting;
  ::tagObjectCloneSetting tagObjectCloneSetting;
  ::tagObjectCloneSetting wrinkleRemovalSetting;
  ::tagGradientSetting tagGradientSetting;
  ::tagShowMaskSetting tagShowMaskSetting;
  // Shares the 64 bytes from 35528 to 35592 with the show-mask record. Like the other reserved
  // arrays it has no initialiser of its own, so without the constructor's memset it would carry
  // whatever the memory held before.
  BYTE bReservedAfterShowMask[20];  // read by neither side
  ::tagSkinSmoothSetting tagSkinSmoothSetting;
  ::tagSkinToneSetting tagSkinToneSetting;
  ::tagMeshWarpSetting tagMeshWarpSetting;
  ::tagLiquifySetting tagLiquifySetting;
  ::tagColorReplaceSetting tagColorReplaceSetting;
  ::tagMaskColorRepSettingArray tagMaskColorRepSettingArray;
  ::tagSplitToneEffectSetting tagSplitToneEffectSetting;
  ::tagCameraCorrectTable cameracorrecttable;
  ::EyeEnlargeSetting eyeEnlargeSetting;
  ::FaceThinningSetting faceThinningSetting;
  ::EyeBagRemovalSetting eyeBagRemovalSetting;
  ::tagDefringeSetting tagDefringeSetting;
  ::GosmerProertySetting GosmerProertySetting;
  ::tagOutputBufferSetting tagOutputBufferSetting;
  ::tagOutputHistogramSetting tagOutputHistogramSetting;
  ::tagDehazeSetting tagDehazeSetting;};
// An alias, not a second type: a forward declaration has to say struct tagTaskInfo, because struct
// TrTaskInfo does not compile next to this typedef.
typedef tagTaskInfo TrTaskInfo;

// The face records are polymorphic, so the record is not standard-layout;
// GCC still gives every member its fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(tagTaskInfo) == 38440, "the task record is 38440 bytes on both sides");
// The strictest member sets the alignment, and the size is rounded up to a multiple of it: 38440
// is 8 x 4805.
static_assert(alignof(tagTaskInfo) == 8, "");
static_assert(offsetof(tagTaskInfo, functionId) == 0, "");
static_assert(offsetof(tagTaskInfo, effectVersion) == 4, "");
// The two 4-byte header fields fill bytes 0 to 7, so the first slot follows them without padding.
static_assert(offsetof(tagTaskInfo, tagWBSetting) == 8, "");
// An offset minus the one before it gives the room a slot takes, padding included: 184 - 8 = 176
// bytes for tagWBSetting. When a record changes size, the first offset to fail is normally that of
// the slot after it. Growth that fits into existing padding fails nowhere.
static_assert(offsetof(tagTaskInfo, tagMaskWBSettingArray) == 184, "");
static_assert(offsetof(tagTaskInfo, tagToneSetting) == 2048, "");
static_assert(offsetof(tagTaskInfo, tagHDRSetting) == 2136, "");
static_assert(offsetof(tagTaskInfo, tagMaskToneSettingArray) == 2176, "");
static_assert(offsetof(tagTaskInfo, MaskToothSetting) == 4128, "");
static_assert(offsetof(tagTaskInfo, MaskDodgeBurnSetting) == 4160, "");
static_assert(offsetof(tagTaskInfo, MaskTintSetting) == 4224, "");
static_assert(offsetof(tagTaskInfo, tagMaskBWTintSettingArray) == 4264, "");
static_assert(offsetof(tagTaskInfo, tagMaskBWSetting) == 6128, "");
static_assert(offsetof(tagTaskInfo, tagMaskBWSettingArray) == 6200, "");
static_assert(offsetof(tagTaskInfo, MaskBlurSetting) == 9536, "");
static_assert(offsetof(tagTaskInfo, tagMaskBlurSettingArray) == 9568, "");
static_assert(offsetof(tagTaskInfo, MaskLensBlurSetting) == 11064, "");
static_assert(offsetof(tagTaskInfo, MaskGrainSetting) == 11152, "");
static_assert(offsetof(tagTaskInfo, tagMaskDefringeSetting) == 11232, "");
static_assert(offsetof(tagTaskInfo, tagBrushSetting) == 11792, "");
static_assert(offsetof(tagTaskInfo, tagRedEyeDetectionSetting) == 14072, "");
static_assert(offsetof(tagTaskInfo, tagRedEyeRecoverySetting) == 14128, "");
static_assert(offsetof(tagTaskInfo, tagToneLevelSetting) == 14216, "");
// 14356 is a multiple of 4 but not of 8, which works only while this record has no member aligned
// to 8 bytes. Adding a double or a 64-bit pointer to it would push the slot to 14360.
static_assert(offsetof(tagTaskInfo, tagToneLevelRGBSetting) == 14356, "");
static_assert(offsetof(tagTaskInfo, tagToneCurveSetting) == 14416, "");
static_assert(offsetof(tagTaskInfo, tagToneCurveRGBSetting) == 15112, "");
static_assert(offsetof(tagTaskInfo, tagClaritySetting) == 15344, "");
static_assert(offsetof(tagTaskInfo, tagMaskClaritySettingArray) == 15364, "");
static_assert(offsetof(tagTaskInfo, tagSaturationSetting) == 16672, "");
// This also pins bReservedAfterSaturation, which no assertion names: removing or resizing the
// array would move this slot.
static_assert(offsetof(tagTaskInfo, tagMaskSaturationSettingArray) == 16716, "");
static_assert(offsetof(tagTaskInfo, tagHSLColorSetting) == 18024, "");
static_assert(offsetof(tagTaskInfo, tagMaskHSLSettingArray) == 18140, "");
static_assert(offsetof(tagTaskInfo, tagCropRotateSetting) == 23848, "");
static_assert(offsetof(tagTaskInfo, tagDeNoiseSetting) == 23884, "");
static_assert(offsetof(tagTaskInfo, tagMaskDeNoiseSettingArray) == 23952, "");
static_assert(offsetof(tagTaskInfo, tagtOvUdExposureSetting) == 27452, "");
static_assert(offsetof(tagTaskInfo, tagSharpenSetting) == 27516, "");
static_assert(offsetof(tagTaskInfo, tagMaskSharpnessSettingArray) == 27560, "");
static_assert(offsetof(tagTaskInfo, tagVignetteSetting) == 29052, "");
static_assert(offsetof(tagTaskInfo, tagLensCorrectSetting) == 29112, "");
static_assert(offsetof(tagTaskInfo, tagBWLuminanceSetting) == 29488, "");
static_assert(offsetof(tagTaskInfo, tagColorsplashSetting) == 29536, "");
static_assert(offsetof(tagTaskInfo, tagMaskColorsplashSetting) == 29592, "");
static_assert(offsetof(tagTaskInfo, tagMaskColorsplashSettingArray) == 29648, "");
static_assert(offsetof(tagTaskInfo, tagHueShiftSetting) == 32248, "");
static_assert(offsetof(tagTaskInfo, tagSpotRemoveSetting) == 32272, "");
static_assert(offsetof(tagTaskInfo, tagObjectCloneSetting) == 32320, "");
// Both object-clone slots take 76 bytes (32320 to 32396 to 32472). Swapping them would leave the
// size and the other offsets unchanged, so only this line and the one before it notice.
static_assert(offsetof(tagTaskInfo, wrinkleRemovalSetting) == 32396, "");
static_assert(offsetof(tagTaskInfo, tagGradientSetting) == 32472, "");
static_assert(offsetof(tagTaskInfo, tagShowMaskSetting) == 35528, "");
static_assert(offsetof(tagTaskInfo, tagSkinSmoothSetting) == 35592, "");
static_assert(offsetof(tagTaskInfo, tagSkinToneSetting) == 35624, "");
static_assert(offsetof(tagTaskInfo, tagMeshWarpSetting) == 35692, "");
static_assert(offsetof(tagTaskInfo, tagLiquifySetting) == 35880, "");
static_assert(offsetof(tagTaskInfo, tagColorReplaceSetting) == 35892, "");
static_assert(offsetof(tagTaskInfo, tagMaskColorRepSettingArray) == 35932, "");
static_assert(offsetof(tagTaskInfo, tagSplitToneEffectSetting) == 38144, "");
static_assert(offsetof(tagTaskInfo, cameracorrecttable) == 38168, "");
// The three face slots take 24 bytes each: 38224, 38248, 38272, and the next slot at 38296. Their
// virtual table pointers are part of that room, so removing the last virtual function from such a
// record would change the layout.
static_assert(offsetof(tagTaskInfo, eyeEnlargeSetting) == 38224, "");
static_assert(offsetof(tagTaskInfo, faceThinningSetting) == 38248, "");
static_assert(offsetof(tagTaskInfo, eyeBagRemovalSetting) == 38272, "");
static_assert(offsetof(tagTaskInfo, tagDefringeSetting) == 38296, "");
static_assert(offsetof(tagTaskInfo, GosmerProertySetting) == 38304, "");
static_assert(offsetof(tagTaskInfo, tagOutputBufferSetting) == 38312, "");
static_assert(offsetof(tagTaskInfo, tagOutputHistogramSetting) == 38368, "");
// The last slot takes the final 8 bytes, 38432 to 38440. A slot appended after it would leave the
// offsets above true, and only the size assertion would catch it.
static_assert(offsetof(tagTaskInfo, tagDehazeSetting) == 38432, "");
#pragma GCC diagnostic pop
