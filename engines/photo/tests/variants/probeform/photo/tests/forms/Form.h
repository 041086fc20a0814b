// The test engine's own form of forms/Form.h.
#pragma once

inline constexpr char kFormName[] = "probe";
