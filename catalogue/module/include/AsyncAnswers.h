// The payloads of asynchronous answers, one builder per result kind. Each
// runs on the worker under the interpreter lock, converts the task's result
// object into a new script object (null: no callback) and frees the result.
#pragma once

#include "DBTask.h"
#include "support/PyCallback.h"

typedef PyObject* (*AsyncAnswerBuilder)(DBTaskParam& param);

// {image id: {field name: value}} from a mapMetadata (metadata and develop
// settings).
PyObject* BuildMetadataAnswer(DBTaskParam& param);
// {image id: tag list} from a map of image id to (tag id to name).
PyObject* BuildTagAnswer(DBTaskParam& param);
// {image id: {history step id: {field name: value}}}.
PyObject* BuildHistoryAnswer(DBTaskParam& param);
// [(image id, bytes), ...] from a std::vector of int pairs; [] for none.
PyObject* BuildAccessOrderAnswer(DBTaskParam& param);
// [image id, ...] from a std::vector<int32_t>; [] for none.
PyObject* BuildSortedIDAnswer(DBTaskParam& param);
