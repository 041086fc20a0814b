// Keeping a catalogue where it belongs: the check that follows the catalogue
// file to another folder (root folders re-pointed through their paths
// relative to the catalogue, the folders, files and caches below them
// rebased), its two switches in `VariableTable`, and the backup path the
// catalogue stores for the scripts. Part of the operation set: `CDBTaskImp`
// derives from this class.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IVxTinyDB;

// One moved image file: (new path, old path).
typedef std::pair<std::wstring, std::wstring> FacePathUpdateInfo;
typedef std::vector<FacePathUpdateInfo> FacePathUpdateList;

class CLocationTasks {
 public:
  // No input. Answer: a FacePathUpdateList when some file moved. 0 when
  // done, 1 when a write failed (nothing of the check is then kept, so the
  // next check does it again), 2 when memory ran out (likewise).
  static int CheckDBPathChanged(unsigned long ulParam);
  // Input vx_tuple<uint8_t, uint8_t>: check source, check cache.
  static int SetCheckSourceCacheFlag(unsigned long ulParam);
  static void updateCheckSourceFlag(IVxTinyDB* pDB, uint8_t nFlag);
  static void updateCheckCacheFlag(IVxTinyDB* pDB, uint8_t nFlag);

  // Answer: vx_tuple<std::wstring> with the path, none without a row.
  static int GetBackupDBPath(unsigned long ulParam);
  static int UpdateBackupDBPath(unsigned long ulParam);  // vx_tuple<std::wstring>
  // From `pDB` to `pExportDB`, when the source has the row.
  static int CopyBackupPath(unsigned long ulParam);
};
