// Script values made from the answers of the metadata, tag and list
// operations. All need the interpreter lock; each takes the answer it is
// given (frees it) and returns a new reference, never null (None when the
// answer is missing or a script object cannot be made).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/PyCallback.h"
#include "catalogue/SqlBuilders.h"
#include "catalogue/TagTasks.h"

struct mapMetadata;

// {image id: {column: value}}, one entry per id of `pImageIDs` in its order
// (a repeated id once), empty dictionaries for images without values.
PyObject* parseMetadata(mapMetadata* pMap, const std::vector<int32_t>* pImageIDs);
// {image id: [(tag id, name), ...]} by ascending ids.
PyObject* parseTagMapInfo(ImageTagMap* pMap);
// [(tag id, name), ...] by ascending tag id, or with `bForm` the two
// parallel lists {PY_TAG_TAGID: ids, PY_TAG_TAGNAME: names}.
PyObject* ProduceIUList(TagNameMap* pMap, bool bForm);
PyObject* ProduceTagParentList(TagParentMap* pMap, bool bForm);
// {id: [ids]}.
PyObject* buildMap2VectorPyObject(IDMapList* pMap);
// A set of the ids.
PyObject* BuildIntSet(const std::vector<int32_t>* pValues);
