// The shared records of the definitions module.
#pragma once

#include "BufferDescriptors.h"
#include "CameraProfile.h"
#include "FaceFeatures.h"
#include "FaceReshape.h"
#include "Geometry.h"
#include "Histogram.h"
#include "LensProfile.h"
#include "RawInfo.h"
#include "RegionOfInterest.h"
