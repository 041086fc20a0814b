// Conversions between script values and the catalogue's native records. All
// of them need the interpreter lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/PyCallback.h"
#include "catalogue/FolderRecords.h"

struct deleteFolderChangeList;

// "(1,2,-3)" from a script list of ints, for an SQL IN list; an item that is
// not a 32-bit int counts as 0; "()" for an empty list or a non-list.
std::wstring parsePylst2Wstring(PyObject* pList);
// A new heap list of the items as 32-bit ints (same rule), or null when it
// cannot be allocated. A non-list gives an empty list.
std::vector<int32_t>* parsePyObj2Vector(PyObject* pList);
// True for a script list (exactly that type) with at least one item.
bool IsNonEmptyList(PyObject* pObject);

// New references; never null (an allocation failure gives None).
PyObject* BuildIntList(const std::vector<int32_t>* pValues);
PyObject* BuildIntPairList(const std::vector<std::pair<int32_t, int32_t>>* pPairs);
PyObject* NewUnicode(const std::wstring& text);
// {key: value} of an int map; {} for null (None when no dictionary can be made).
PyObject* BuildIntMapDict(const std::map<int32_t, int32_t>* pMap);

// (kind word, id) tuples: "ADD" for 1, "REMOVE" for 3, "UPDATE" otherwise;
// [] for null.
PyObject* ProduceFolderList(const std::vector<FolderChange>* pChanges);
// The change dictionary of a deletion (keys FOLDER_LIST to FACE_LIST); {}
// for null. The report stays the caller's.
PyObject* parseDeleteFolderChangeList(const deleteFolderChangeList* pReport);
// A folder dictionary: "ID", "Name", "AbsolutePath", "RootFolder", "HasChild".
PyObject* BuildFolderInfoDict(const FolderInfo& info);
