// The edit state of images: the history steps, the develop setting that
// names the current one, and the edited-cache paths those two release. Part
// of the operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"

namespace catops {
class ReadView;
}
class CVxWriteOperation;

// Image id to the paths of its rows, in row order; free with FreePathListMap.
typedef std::map<int32_t, std::vector<std::wstring>*> PathListMap;
void FreePathListMap(PathListMap* pMap);
// Applies an operation that answers the paths of the rows it deletes in
// `ulResult`: when it cannot be applied, those rows stay, so the paths are
// freed, not answered, and 1 is returned; otherwise `status`.
int ApplyAnsweringPaths(CVxWriteOperation& operation, uintptr_t& ulResult, int status);

// Input and result records of the family.
typedef vx_tuple<ImageDevelopHistoryStep*> HistoryAddInput;
typedef vx_tuple<int32_t, bool> HistoryReadInput;                                     // image id, with text
typedef vx_tuple<std::vector<int32_t>*, std::vector<int32_t>*> EditFieldReadInput;      // image ids, field codes
typedef vx_tuple<int32_t, int32_t, std::wstring> HistoryTextInput;                    // image id, step id, text
typedef vx_tuple<int32_t, int32_t> ImageStepInput;                                    // image id, step id
typedef std::vector<ImageDevelopHistoryStep> HistoryStepList;
typedef std::map<int32_t, mapMetadata> HistoryFieldMap;                               // image id to steps
typedef vx_tuple<std::wstring, std::wstring, int32_t, int32_t> EditedCacheRecord;     // path, format, size
typedef vx_tuple<int32_t, int32_t, int32_t, std::wstring, EditedCacheRecord*> DevelopUpdateResult;
typedef vx_tuple<int32_t, int32_t, int32_t, std::wstring> DevelopSettingRecord;        // adj, step, bw, text
typedef vx_tuple<int32_t, mapObj*> DevelopExistInput;                                 // image id, values

void FreeDevelopUpdateResult(DevelopUpdateResult* pResult);

// Whether every field code indexes a column of the history (develop-setting)
// column list; the scripts choose these names, so any other index is refused.
bool HistoryFieldsInRange(const std::vector<int32_t>& codes);
bool DevSettingFieldsInRange(const std::vector<int32_t>& codes);

class CEditTasks {
 public:
  // History. Inputs: AddHistoryStep HistoryAddInput (answer the id or -1);
  // ReadHistory HistoryReadInput (HistoryStepList); ReadHistoryEx
  // EditFieldReadInput (HistoryFieldMap); GetHistoryTextByHistoryID
  // vx_tuple<int32_t> (vx_tuple<std::wstring>); UpdateHistoryText
  // HistoryTextInput (1 when no such step); DeleteHistory ImageStepInput
  // (PathListMap of the removed edited caches).
  static int AddHistoryStep(unsigned long ulParam);
  static int ReadHistory(unsigned long ulParam);
  static int ReadHistoryEx(unsigned long ulParam);
  static int GetHistoryTextByHistoryID(unsigned long ulParam);
  static int UpdateHistoryText(unsigned long ulParam);
  static int DeleteHistory(unsigned long ulParam);

  // Develop settings. Inputs: UpdateDevelopSetting HistoryTextInput (image,
  // step, last-edit date; answer DevelopUpdateResult); UpdateExistDevelopSetting
  // DevelopExistInput (1 when the image has none); GetDevelopSetting
  // vx_tuple<int32_t> (DevelopSettingRecord); GetDevelopSettingEx
  // EditFieldReadInput (mapMetadata); UpdateDevSettingToNewImageID
  // ImageStepInput as (old, new) (1 when a move failed).
  static int UpdateDevelopSetting(unsigned long ulParam);
  static int UpdateExistDevelopSetting(unsigned long ulParam);
  static int GetDevelopSetting(unsigned long ulParam);
  static int GetDevelopSettingEx(unsigned long ulParam);
  static int UpdateDevSettingToNewImageID(unsigned long ulParam);

  // The rows (ImageID, Path) of the view grouped by image into a new map in
  // `ulResult`: 1 for a null view, 2 when memory runs out (nothing stored).
  static int fillEditedCacheImagePathRetValue(const catops::ReadView* pView, int32_t nRows, uintptr_t& ulResult);
};
