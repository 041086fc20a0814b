// Marks the entry points a plug-in, module or library exports. Everything else
// is hidden; each deliverable's version script lists the same names.
#pragma once

#define VX_EXPORT __attribute__((visibility("default")))
