// The catalogue's operation set: the database objects of one PyCatalogStore
// and the static operations its workers run. Each operation takes the
// address of a DBTaskParam, leaves its answer in `ulResult` and returns 0
// (non-zero only for a failure the worker should log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/AlbumTasks.h"
#include "catalogue/CacheTasks.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskCore.h"
#include "catalogue/FileOrderTasks.h"
#include "catalogue/LocationTasks.h"
#include "catalogue/ThumbnailTasks.h"
#include "catalogue/EditTasks.h"
#include "catalogue/FaceTasks.h"
#include "catalogue/FolderRecords.h"
#include "catalogue/ImageListTasks.h"
#include "catalogue/MetadataTasks.h"
#include "catalogue/SmartCollectionTasks.h"
#include "catalogue/SqlBuilders.h"
#include "catalogue/StackTasks.h"
#include "catalogue/StrokeTasks.h"
#include "catalogue/TagTasks.h"

class IVxTinyDB;

// The families of operations are bases, so each operation is also
// `CDBTaskImp::name`.
class CDBTaskImp : public CDBTaskCore,
                   public CSqlBuilders,
                   public CMetadataTasks,
                   public CTagTasks,
                   public CSmartCollectionTasks,
                   public CImageListTasks,
                   public CEditTasks,
                   public CStackTasks,
                   public CStrokeTasks,
                   public CCacheTasks,
                   public CFileOrderTasks, public CSortingTasks, public CThumbnailTasks, public CLocationTasks,
                   public CAlbumTasks,
                   public CFaceTasks {
 public:
  // Number of tables of a sound photo catalogue.
  static constexpr int32_t TABLE_COUNT = 54;

  // `m_pExportDB` only with `bExport`.
  explicit CDBTaskImp(bool bExport);
  ~CDBTaskImp();
  CDBTaskImp(const CDBTaskImp&) = delete;
  CDBTaskImp& operator=(const CDBTaskImp&) = delete;

  IVxTinyDB* m_pDB;
  IVxTinyDB* m_pExportDB;

  // Database life cycle. Inputs: CreateDB vx_tuple<std::wstring, int32_t>
  // (path, kind); OpenDB vx_tuple<std::wstring> (path); the others none.
  static int CreateDB(unsigned long ulParam);
  static int OpenDB(unsigned long ulParam);
  static int CloseDB(unsigned long ulParam);
  static int Sync(unsigned long ulParam);
  static int BeginTransaction(unsigned long ulParam);
  static int EndTransaction(unsigned long ulParam);
  static int RollbackTransaction(unsigned long ulParam);
  static int QuickCheck(unsigned long ulParam);
  static int CleanDBFreeSpace(unsigned long ulParam);
  // Answer: a heap vx_tuple<std::wstring> with the value, or 0 (no row).
  static int GetDBGUID(unsigned long ulParam);
  // Answer: a heap vx_tuple<std::wstring>; "2.0" when there is no row.
  static int GetDBVersion(unsigned long ulParam);
  // Answer: PY_DB_VALID, PY_DB_INVALID_GUID_BROKEN or PY_DB_INVALID_TABLE_COUNT.
  static int IsDBValid(unsigned long ulParam);

  // The operation families, one list each.
#include "catalogue/ImportOps.inc"
#include "catalogue/FolderOps.inc"
#include "catalogue/DeletionOps.inc"
#include "catalogue/RelocationOps.inc"
#include "catalogue/ExportOps.inc"
};
