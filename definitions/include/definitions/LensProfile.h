// Lens-profile entries, the queries put to the lens-profile database, the
// entries of the lists it answers with, and the records of the file form of
// the lookup. Plain records: copied as a whole, owning nothing.
#pragma once

#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"
#include "definitions/WideText.h"

// One row of a lens profile: the entry measured at one focal length, f-number
// and focus distance, with the coefficients of the three correction models.
typedef struct tagLensProfile {
  WCHAR wstrProfileID[64] = {};   // shared by all rows of a profile
  WCHAR wstrProfileName[256] = {};
  WCHAR wstrLensMake[32] = {};
  WCHAR wstrLensName[64] = {};
  WCHAR wstrLensNameEx[64] = {};
  WCHAR wstrLensFriendlyName[64] = {};   // shown in a maker's lens list
  WCHAR wstrCameraMake[32] = {};
  WCHAR wstrCameraModel[64] = {};
  WCHAR wstrCreationTime[64] = {};
  int nLensID = 0;
  int nLensType = 0;
  double dFocalLength = 0.0;
  double dFNumber = 0.0;
  BOOL bCameraRawProfile = 0;
  double dFocusDistance = 0.0;
  double dSensorFormatFactor = 0.0;
  double dImageXCenter = 0.0;
  double dImageYCenter = 0.0;
  double dDistortParam1 = 0.0;
  double dDistortParam2 = 0.0;
  double dDistortParam3 = 0.0;
  double dDistortMeanError = 0.0;
  double dCARedParam1 = 0.0;
  double dCARedParam2 = 0.0;
  double dCARedParam3 = 0.0;
  double dCARedMeanError = 0.0;
  double dCAGreenParam1 = 0.0;
  double dCAGreenParam2 = 0.0;
  double dCAGreenParam3 = 0.0;
  double dCAGreenMeanError = 0.0;
  double dCABlueParam1 = 0.0;
  double dCABlueParam2 = 0.0;
  double dCABlueParam3 = 0.0;
  double dCABlueMeanError = 0.0;
  double dVignetteParam1 = 0.0;
  double dVignetteParam2 = 0.0;
  double dVignetteParam3 = 0.0;   // no vignetting mean error in this record
  BOOL bUserDefined = 0;
  double dWeight = 0.5;           // in the blend with the other entry of a bracketing pair
  int nLensInfo[8] = {};          // carried along, never interpreted
} LensProfile;

// Filter of the list of profiles: every condition set must hold; 0 or an
// empty text sets none.
typedef struct tagLensProfileNameQueryParam {
  int nLensID = 0;
  WCHAR wstrLensMake[32] = {};
  WCHAR wstrLensName[64] = {};
  WCHAR wstrLensNameEx[64] = {};
  WCHAR wstrLensFriendlyName[64] = {};
  WCHAR wstrCameraMake[32] = {};
  WCHAR wstrCameraName[64] = {};   // matched against CameraModel
} LensProfileNameQueryParam;

// One entry of the list of profiles: the naming fields of one profile.
typedef struct tagLensProfileNames {
  WCHAR wstrProfileID[64] = {};
  WCHAR wstrProfileName[256] = {};
  WCHAR wstrLensMake[32] = {};
  WCHAR wstrLensName[64] = {};
  WCHAR wstrLensNameEx[64] = {};
  WCHAR wstrLensFriendlyName[64] = {};
  WCHAR wstrCameraMake[32] = {};
  WCHAR wstrCameraModel[64] = {};
  BOOL bCameraRawProfile = 0;
  int nLensID = 0;
  BOOL bUserDefined = 0;
} LensProfileNames;

// The shot for which a profile's two bracketing entries are looked up.
typedef struct tagLensProfileQueryParam {
  WCHAR wstrDBPath[MAX_PATH] = {};   // empty: every open database
  WCHAR wstrProfileID[64] = {};   // empty: every row
  double dFocalLength = 0.0;
  double dFNumber = 0.0;
  double dFocusDistance = 0.0;
} LensProfileQueryParam;

typedef struct tagLensMakers {
  WCHAR wstrLensMake[32] = {};
} LensMakers;

typedef struct tagLensNamesQueryParam {
  WCHAR wstrLensMake[32] = {};
} LensNamesQueryParam;

typedef struct tagLensNames {
  WCHAR wstrLensFriendlyName[64] = {};
} LensNames;

// Which rows of one profile to delete; 0 sets no condition on a number.
typedef struct tagDeleteProfileParam {
  WCHAR wstrDBPath[MAX_PATH] = {};
  WCHAR wstrProfileID[64] = {};   // required: empty deletes nothing
  double dFocalLength = 0.0;
  double dFNumber = 0.0;
  double dFocusDistance = 0.0;
} DeleteProfileParam;

// A lens-profile file and a shot.
typedef struct tagXMLLensProfileQueryParam {
  WCHAR wstrXMLPath[MAX_PATH] = {};
  double dFocalLength = 0.0;
  double dFNumber = 0.0;
  double dFocusDistance = 0.0;   // in the unit of the file's entries
} XMLLensProfileQueryParam;

// One entry of a lens-profile file and its blend weights. The two entries of
// a pair carry weights that add up to 1; there is no weight for green.
typedef struct tagXMLLensProfile {
  double dFocalLength = 0.0;
  double dFNumber = 0.0;
  double dFocusDistance = 0.0;
  double dDistortParam1 = 0.0;
  double dDistortParam2 = 0.0;
  double dDistortParam3 = 0.0;
  double dDistortMeanError = 0.0;
  double dCARedParam1 = 0.0;
  double dCARedParam2 = 0.0;
  double dCARedParam3 = 0.0;
  double dCARedMeanError = 0.0;
  double dCAGreenParam1 = 0.0;
  double dCAGreenParam2 = 0.0;
  double dCAGreenParam3 = 0.0;
  double dCAGreenMeanError = 0.0;
  double dCABlueParam1 = 0.0;
  double dCABlueParam2 = 0.0;
  double dCABlueParam3 = 0.0;
  double dCABlueMeanError = 0.0;
  double dVignetteParam1 = 0.0;
  double dVignetteParam2 = 0.0;
  double dVignetteParam3 = 0.0;
  double dVignetteMeanError = 0.0;
  double dDistortWeight = 0.5;
  double dCARedWeight = 0.5;
  double dCABlueWeight = 0.5;
  double dVignetteWeight = 0.5;
} XMLLensProfile;

#ifndef SWIG
static_assert(sizeof(LensProfile) == 3080, "704 wide characters, then the numbers");
static_assert(sizeof(LensProfileNames) == 2572 && sizeof(LensProfileNameQueryParam) == 1284,
              "the list records' declared layouts");
static_assert(sizeof(LensProfileQueryParam) == 4376 && sizeof(DeleteProfileParam) == 4376,
              "a path, a profile identifier and three doubles");
static_assert(sizeof(XMLLensProfileQueryParam) == 4120 && sizeof(XMLLensProfile) == 27 * 8,
              "the file records' declared layouts");
#endif

// The fields spell their bounds as numbers, which messages quote.
#ifndef SWIG
static_assert(MAX_LENGTH_CAMERA_MAKE == 32, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_CAMERA_MODEL == 64, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_CREATION_TIME == 64, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_LENS_MAKE == 32, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_LENS_NAME == 64, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_PROFILE_ID == 64, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_PROFILE_NAME == 256, "fields of this header are declared with this bound");
#endif
