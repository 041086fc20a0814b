// Albums: a tree of album sets and albums (the top level is parent 0) and
// the links of albums to images. Part of the operation set: `CDBTaskImp`
// derives from this class. Id lists given as text ("(3,4)") are made by the
// facade from ints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"

typedef std::map<int32_t, std::pair<std::wstring, int32_t>> AlbumListMap;  // id → (name, IsAlbumSet)

typedef vx_tuple<std::wstring, int32_t, bool> AlbumCreateInput;            // name, parent, album set
typedef vx_tuple<int32_t, std::wstring> AlbumNameInput;                    // album, name or "(images)"
typedef vx_tuple<int32_t, std::vector<int32_t>*> AlbumImagesInput;         // album, images
typedef vx_tuple<int32_t, std::wstring, bool> AlbumInfo;                   // album, name, album set

class CAlbumTasks {
 public:
  // Answers: vx_tuple<int32_t> (the album id), AlbumListMap, AlbumInfo,
  // std::vector<int32_t>, IDMapList; GetImageCountOfAlbum leaves the count
  // in the result word.
  static int CreateAlbum(unsigned long ulParam);           // AlbumCreateInput
  static int GetAlbumList(unsigned long ulParam);          // vx_tuple<int32_t> parent
  static int UpdateAlbumName(unsigned long ulParam);       // AlbumNameInput
  static int AddAlbumImages(unsigned long ulParam);        // AlbumImagesInput
  static int DeleteAlbum(unsigned long ulParam);           // vx_tuple<std::wstring> "(albums)"
  static int DeleteAlbumImages(unsigned long ulParam);     // AlbumNameInput: album, "(images)"
  static int GetImageListOfAlbum(unsigned long ulParam);   // vx_tuple<int32_t>
  static int GetImageCountOfAlbum(unsigned long ulParam);  // vx_tuple<int32_t>
  static int GetAlbumListOfImage(unsigned long ulParam);   // vx_tuple<int32_t>
  static int GetAlbumListOfImages(unsigned long ulParam);  // vx_tuple<std::wstring> "(images)"
  static int MoveAlbum(unsigned long ulParam);             // vx_tuple<int32_t, int32_t> album, parent
  static int GetAlbumInfo(unsigned long ulParam);          // vx_tuple<int32_t>
};
