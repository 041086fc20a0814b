// The shared records of the definitions module.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/CameraProfile.h"
#include "definitions/FaceFeatures.h"
#include "definitions/FaceReshape.h"
#include "definitions/Geometry.h"
#include "definitions/Histogram.h"
#include "definitions/LensProfile.h"
#include "definitions/RawInfo.h"
#include "definitions/RegionOfInterest.h"
