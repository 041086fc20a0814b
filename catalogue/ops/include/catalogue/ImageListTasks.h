// The previous-import, recent-edited and missing-photo lists: one table of
// image ids each. Part of the operation set: `CDBTaskImp` derives from this
// class. Inputs: vx_tuple<int32_t> (an image id), AddRecentEditedImage
// vx_tuple<int32_t, std::wstring> (image id, modification time),
// AddImagesToMissingPhoto vx_tuple<std::vector<int32_t>*>; the reads answer
// a new std::vector<int32_t>, none for an empty list.
#pragma once

class CImageListTasks {
 public:
  static int AddPreviousImportImage(unsigned long ulParam);
  static int GetAllPreviousImport(unsigned long ulParam);
  static int CleanPreviousImport(unsigned long ulParam);
  static int RemovePreviousImportImage(unsigned long ulParam);
  static int AddRecentEditedImage(unsigned long ulParam);
  static int GetAllRecentEdited(unsigned long ulParam);
  static int RemoveRecentEditedImage(unsigned long ulParam);
  static int AddImagesToMissingPhoto(unsigned long ulParam);
  static int GetAllMissingPhotos(unsigned long ulParam);
  static int CleanMissingPhotos(unsigned long ulParam);
  static int RemoveMissingPhotoImage(unsigned long ulParam);
};
