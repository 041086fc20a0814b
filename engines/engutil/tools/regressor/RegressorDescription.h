// A landmark regression model described in JSON, for the tests' small
// models and reg_write:
//   {"mean shape": [[x, y], ...],
//    "stages": [{"weaks": [{"features": [{"pixels": [[landmark, x offset, y offset],
//                                                    [landmark, x offset, y offset]],
//                                         "threshold": t}, ...],
//                           "delta shapes": [[[x, y], ...], ...]}]}]}
// A shape lists at most the form's points (37, or 7 for reg_write_yoska);
// points not listed are (0, 0). A fern without "delta shapes" gets 2^F zero
// bins for its F features; with them, one bin per listed shape (so a
// description can also make the fern a loader refuses). Delta shapes are stored in half precision, rounded to
// nearest. Missing fields keep the defaults of the model's classes.
#pragma once

#include <string>

#include "engutil/regaligner/RegFaceShapeRegressor.h"

namespace regtools {

// False with a message in `error` when the text is not such a description.
bool ParseDescription(const std::string& json, engutil::CascadeFaceShapeRegressor& model, std::string& error);

}  // namespace regtools
