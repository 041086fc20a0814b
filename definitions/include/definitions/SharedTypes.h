// Everything the shared definitions declare: the scalar types, the shared
// numbers and keys, and the shared records.
#pragma once

#include "definitions/VxBaseTypes.h"
#include "definitions/SharedConstants.h"
#include "definitions/MaskInfoBase.h"
#include "definitions/SharedRecords.h"
#include "definitions/WideText.h"
