// The payloads of asynchronous answers, one kind per result. A builder runs
// on the worker under the interpreter lock, converts the task's result object
// into a new script object (null: no callback) and frees the result; once no
// script may be reached any more, the discarder frees the result without
// touching the interpreter.
#pragma once

#include <cstdint>

#include "catalogue/DBTask.h"
#include "support/PyCallback.h"

typedef PyObject* (*AsyncAnswerBuilder)(DBTaskParam& param);
typedef void (*AsyncAnswerDiscarder)(DBTaskParam& param);

struct AsyncAnswerKind {
  int nCode;  // the key of the answer's dictionary
  AsyncAnswerBuilder pfnBuild;
  AsyncAnswerDiscarder pfnDiscard;
};

// The kind of answer a task with these result-kind bits delivers; null for
// a task that answers nothing.
const AsyncAnswerKind* AsyncAnswerKindOf(int32_t nFlags);

