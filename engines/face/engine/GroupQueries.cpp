// The group list the host shows: the receive-group parameter (the list
// kind and, for the folder kind, its folder), the group date range, the
// groups of the current list with their face counts, the faces of one
// group and the group of one face.
#include <string>

#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"
#include "face/engine/PersonId.h"
#include "face/engine/QueryFill.h"
#include "face/engine/Settings.h"

namespace face {
inline namespace VX_FACE_NS {

namespace groupqueries {

bool IsListKind(int kind) { return kind >= 0 && kind < schema::kGroupListKinds; }

}  // namespace groupqueries

HRESULT CFaceRecog::SetReceiveGroupParam(const FR_GroupRecvParam& param) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("SetReceiveGroupParam: type=%d folder_name=%s", static_cast<int>(param.type),
                 queries::TextOf(param.szFolderName).c_str());
    m_receiveGroup = param;
    m_receivePerson = param.type == FR_OthersGroup     ? FR_PersonOthers
                      : param.type == FR_NotAFaceGroup ? FR_PersonNotAFace
                                                       : FR_PersonNone;
    if (param.type == FR_GroupAll) m_currentAnalysis = false;
    if (param.type == FR_CurrentAnalysis) m_currentAnalysis = true;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetReceiveGroupParam(FR_GroupRecvParam& param) {
  return GuardOperation([&]() -> HRESULT {
    param = m_receiveGroup;
    if (myConfig.m_nDumpInfo)
      tq_dprintf("GetReceiveGroupParam: type=%d folder_name=%s", static_cast<int>(param.type),
                 queries::TextOf(param.szFolderName).c_str());
    return S_OK;
  });
}

HRESULT CFaceRecog::SetGroupDateRange(const FR_Date& start, const FR_Date& end) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetGroupDateRange");
    m_groupDateStart = DateCode(start);
    m_groupDateEnd = DateCode(end);
    return S_OK;
  });
}

HRESULT CFaceRecog::GetGroupDateRange(FR_Date& start, FR_Date& end) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("GetGroupDateRange");
    start = DateFromCode(m_groupDateStart);
    end = DateFromCode(m_groupDateEnd);
    return S_OK;
  });
}

std::string CFaceRecog::ReceiveFolderPattern() const {
  return tq_GetFilePath(queries::TextOf(m_receiveGroup.szFolderName)) + "%";
}

// The values of one group list statement: the folder kind's pattern first,
// then the date range.
void CFaceRecog::BindGroupList(BoundStatement& query) const {
  int next = 1;
  if (m_receiveGroup.type == FR_FolderBase) query.Text(next++, ReceiveFolderPattern());
  query.Int(next, m_groupDateStart).Int(next + 1, m_groupDateEnd);
}

// The key of the current group list for the fill guard.
std::string CFaceRecog::GroupListKey() const {
  std::string key = std::to_string(static_cast<int>(m_receiveGroup.type)) + ' ' + std::to_string(m_groupDateStart) +
                    ' ' + std::to_string(m_groupDateEnd);
  if (m_receiveGroup.type == FR_FolderBase) key += ' ' + ReceiveFolderPattern();
  return key;
}

std::string CFaceRecog::GroupFacesKey(int groupId) const {
  return std::to_string(groupId) + ' ' + std::to_string(static_cast<int>(m_receiveGroup.type));
}

HRESULT CFaceRecog::QueryGroupCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryGroupCnt");
    const int kind = m_receiveGroup.type;
    if (!groupqueries::IsListKind(kind)) return E_FAIL;
    return queries::CountForFill(
        *this, m_fillLimits, FillList::Groups, GroupListKey(), schema::kGroupLists[kind].count,
        [&](BoundStatement& query) { BindGroupList(query); }, count);
  });
}

HRESULT CFaceRecog::QueryGroups(FR_GroupInfo* groups) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryGroups: ptr=%d", settings::PointerValue(groups));
    const int kind = m_receiveGroup.type;
    if (!groups || !groupqueries::IsListKind(kind)) return E_FAIL;
    const bool guessed = kind == FR_BatchGroup || kind == FR_FindPerson;
    const int limit = m_fillLimits.Limit(FillList::Groups, GroupListKey());
    int written = 0;
    const bool done = queries::ForEachRow(
        *this, schema::kGroupLists[kind].list, [&](BoundStatement& query) { BindGroupList(query); },
        [&](BoundStatement& row) {
          if (written >= limit) return false;
          FR_GroupInfo& group = groups[written++];
          group.id = row.Column(0);
          group.type = static_cast<FR_GroupType>(row.Column(1));
          group.conf = FR_Conf_Medium;
          if (guessed) {
            for (int i = 0; i < 4; ++i) {
              FR_GuessItem& guess = group.guess[i];
              TranslatePersonID(guess.person_id, guess.tag_type, row.Column(2 + 2 * i));
              guess.score = row.Column(3 + 2 * i);
            }
          }
          return true;
        });
    return done ? S_OK : E_FAIL;
  });
}

// One record for each run of equal group ids of the counted faces.
HRESULT CFaceRecog::QueryAllGroupFaceCnt(FR_GroupSize* sizes) {
  return GuardOperation([&]() -> HRESULT {
    const int kind = m_receiveGroup.type;
    if (!sizes || !groupqueries::IsListKind(kind)) return E_FAIL;
    const int limit = m_fillLimits.Limit(FillList::Groups, GroupListKey());
    int written = 0;
    const bool done = queries::ForEachRow(
        *this, schema::kGroupLists[kind].faceCounts, [&](BoundStatement& query) { BindGroupList(query); },
        [&](BoundStatement& row) {
          const int groupId = row.Column(0);
          if (written > 0 && sizes[written - 1].id == groupId) {
            ++sizes[written - 1].face_cnt;
            return true;
          }
          if (written >= limit) return false;
          sizes[written].id = groupId;
          sizes[written].face_cnt = 1;
          ++written;
          return true;
        });
    return done ? S_OK : E_FAIL;
  });
}

// The group face queries read a kind outside the table as the whole list.
HRESULT CFaceRecog::QueryGroupFaceCnt(int groupId, int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryGroupFaceCnt: %d", groupId);
    const int kind = m_receiveGroup.type;
    const int person = m_receivePerson;
    const char* sql = kind == FR_FindPerson ? schema::kCountGuessedGroupFaces : schema::kCountGroupFaces;
    return queries::CountForFill(
        *this, m_fillLimits, FillList::GroupFaces, GroupFacesKey(groupId), sql,
        [&](BoundStatement& query) { query.Int(1, groupId).Int(2, person); }, count);
  });
}

HRESULT CFaceRecog::QueryGroupFaceIDs(int groupId, int* ids) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryGroupFaceIDs: %d", groupId);
    if (!ids) return E_FAIL;
    const int kind = m_receiveGroup.type;
    const int person = m_receivePerson;
    const int limit = m_fillLimits.Limit(FillList::GroupFaces, GroupFacesKey(groupId));
    int written = 0;
    const auto row = [&](BoundStatement& query) {
      if (written >= limit) return false;
      ids[written++] = query.Column(0);
      return true;
    };
    bool done = false;
    if (kind == FR_FolderBase) {
      const std::string pattern = ReceiveFolderPattern();
      done = queries::ForEachRow(
          *this, schema::kSelectFolderGroupFaceIds,
          [&](BoundStatement& query) { query.Int(1, person).Int(2, groupId).Text(3, pattern); }, row);
    } else {
      const char* sql = kind == FR_FindPerson ? schema::kSelectGuessedGroupFaceIds : schema::kSelectGroupFaceIds;
      done = queries::ForEachRow(
          *this, sql, [&](BoundStatement& query) { query.Int(1, groupId).Int(2, person); }, row);
    }
    return done ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryFaceGroupInfo(int faceId, int& groupId, FR_RecvGroupType& kind) {
  return GuardOperation([&]() -> HRESULT {
    bool found = false;
    int group = 0;
    FR_RecvGroupType foundKind = FR_Grouped;
    const bool done = queries::ForEachRow(
        *this, schema::kSelectFaceGroupInfo, [&](BoundStatement& query) { query.Int(1, faceId); },
        [&](BoundStatement& row) {
          found = true;
          group = row.Column(0);
          foundKind = row.Column(1) == FR_PersonOthers ? FR_OthersGroup : row.Column(2) != 0 ? FR_UnGrouped : FR_Grouped;
          return false;
        });
    if (!done || !found) return E_FAIL;
    groupId = group;
    kind = foundKind;
    return S_OK;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
