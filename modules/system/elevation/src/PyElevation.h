// The privileged command of _PyElevation: starts a tool with administrator
// rights through the system's authentication agent (pkexec at a fixed path).
#pragma once

typedef struct _object PyObject;

// `szTool`: the tool's absolute path; `pArgs`: a list of bytes or str, the
// tool's arguments in order. True when the tool was started; it is not
// waited for. Not a list, an item of another type, a relative path or a
// text holding a NUL: false and nothing run.
bool SUDO(char* szTool, PyObject* pArgs);

namespace elevation {
// The authentication agent run with the tool and its arguments.
const char* AgentPath();
}  // namespace elevation
