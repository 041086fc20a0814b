// The embedded interpreter of the module's native tests, started once for
// the whole test program.
#pragma once

#include <string>

typedef struct _object PyObject;

namespace retouch_module_test {

// A new reference to the value of a script expression, or null (the error
// printed).
PyObject* Eval(const std::string& expression);

}  // namespace retouch_module_test
