// The shared form of a class that the test engine carries in a form of its
// own (variants/probeform/photo/tests/forms/Form.h).
#pragma once

inline constexpr char kFormName[] = "shared";
