// Tags: the rows of the tag tree (text tags are kind 1, the top level is
// parent 1) and their links to images. Part of the operation set:
// `CDBTaskImp` derives from this class. Id lists given as text ("(3,4)")
// are made by the facade from ints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/SqlBuilders.h"

class IVxTinyDB;

typedef std::map<int32_t, std::wstring> TagNameMap;             // tag id → name
typedef std::map<int32_t, int32_t> TagParentMap;                 // tag id → parent
typedef std::map<std::wstring, int32_t> TagIDByName;             // name → tag id
typedef std::map<int32_t, TagNameMap> ImageTagMap;               // image id → tags

typedef vx_tuple<std::wstring, int32_t, int32_t> TagCreateInput;          // name, kind, parent
typedef vx_tuple<std::vector<std::wstring>*, int32_t> TagCreateExInput;   // names, kind
typedef vx_tuple<int32_t, std::wstring> TagRenameInput;                   // tag, new name
typedef vx_tuple<std::wstring, int32_t> TagListKindInput;                 // "(ids)" or a name, kind
typedef vx_tuple<int32_t, int32_t, int32_t> ImageTagInput;                // tag, unused, image
typedef vx_tuple<std::vector<int32_t>*, int32_t, int32_t> ImageTagsInput; // tags, unused, image
typedef vx_tuple<std::vector<int32_t>*, int32_t> ImagesKindInput;         // images, kind

class CTagTasks {
 public:
  // Tag rows. Answers: TagNameMap, TagParentMap, vx_tuple<int32_t> (the
  // tag id), TagIDByName, std::vector<int32_t> (images carrying the tag).
  static int GetAllTextTag(unsigned long ulParam);
  static int UpdateAllTextTag(unsigned long ulParam);
  static int GetTextTagList(unsigned long ulParam);           // vx_tuple<int32_t> parent
  static int CreateImageTag(unsigned long ulParam);           // TagCreateInput
  static int CreateImageTagEx(unsigned long ulParam);         // TagCreateExInput
  static int RenameTextTag(unsigned long ulParam);            // TagRenameInput
  static int MoveTextTag(unsigned long ulParam);              // vx_tuple<int32_t, int32_t> tag, parent
  static int DeleteTag(unsigned long ulParam);                // TagListKindInput
  static int GetTagParentByTagID(unsigned long ulParam);      // vx_tuple<std::wstring>
  static int GetTagsByTagIDs(unsigned long ulParam);          // vx_tuple<std::wstring>
  // The id of the tag of that kind and name anywhere in the tree, made at
  // the top level when there is none; 0 without a database, -1 when no id
  // could be taken.
  static int32_t addTag(IVxTinyDB* pDB, const std::wstring& name, int32_t nKind);
  static void getImageIDsByTagID(IVxTinyDB* pDB, int32_t nTagID, std::vector<int32_t>* pImages);

  // Links. Answers: TagNameMap, ImageTagMap, std::vector<int32_t>, IDMapList.
  static int AddImageTag(unsigned long ulParam);              // ImageTagInput
  static int AddImageTags(unsigned long ulParam);             // ImageTagsInput
  static int DeleteImageTag(unsigned long ulParam);           // TagRenameInput: tag, "(images)"
  static int GetTagsByImageID(unsigned long ulParam);         // vx_tuple<int32_t, int32_t> image, kind
  static int GetTagsByImageIDEx(unsigned long ulParam);       // ImagesKindInput
  static int GetImageIDsByTag(unsigned long ulParam);         // TagListKindInput: name, kind
  static int GetImageIDsByTagIDs(unsigned long ulParam);      // vx_tuple<std::wstring>
};
