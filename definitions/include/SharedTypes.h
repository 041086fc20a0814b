// Everything the shared definitions declare: the scalar types, the shared
// numbers and keys, and the shared records.
#pragma once

#include "VxBaseTypes.h"
#include "SharedConstants.h"
#include "MaskInfoBase.h"
#include "SharedRecords.h"
#include "WideText.h"
