// Persons added, deleted and renamed, and the assignment of faces to a
// person, a person found or created by name, Others or not a face. Each
// operation checks its arguments, gathers its record in short database
// holds, lets the representative faces be chosen (that takes the database
// itself), then applies the record and pushes it onto the undo queue.
#include <cstdint>
#include <string>
#include <vector>

#include "face/base/EngineServices.h"
#include "face/clustering/FaceCluster.h"
#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/TaggingSteps.h"

namespace face {
// Turns the host's tagging calls into AM_UserAction records that ApplyAndRecord carries out. The
// public methods log, make the checks of their own kind and fill a TagTarget; group calls then
// meet in TagGroup and face-list calls in TagFaces, where the target's type decides what is
// refused and whether a name must be resolved to a person. A one-face call runs the list call from
// inside its own GuardOperation, so that guard must allow nesting. A hold on the database ends
// before the next step that takes the database itself. AddPerson does not go through
// ApplyAndRecord, because its insert has already done the work.
inline namespace VX_FACE_NS {

namespace tagging {

// Holds the database for this one query only, so a caller must not rely on the value staying
// current once this returns.
bool FirstInt(CSQ3BaseDB& handle, const char* sql, int value, int& out) {
  HeldDB db(handle);
  if (!db) return false;
  const bool done = tagsteps::FirstInt(*db, sql, value, out);
  return done;
}

// Appends to `ids` without clearing it. The second column is read only when `values` is given, and
// then ids[i] and values[i] come from the same row if both vectors started with equal lengths.
bool AllRows(CppSQLite3DB& db, const char* sql, int value, std::vector<int32_t>& ids,
             std::vector<int32_t>* values) {
  BoundStatement query(db, sql);
  query.Int(1, value);
  bool row = false;
  while (query.Step(row) && row) {
    ids.push_back(query.Column(0));
    if (values) values->push_back(query.Column(1));
  }
  // The loop ends both at the last row and at a failed step; the code tells the two apart. After a
  // failure the rows read so far stay in the vectors.
  return query.Code() == 0;
}

// For callers that hold no database; code already inside a hold uses the overload above with its
// own handle.
bool AllRows(CSQ3BaseDB& handle, const char* sql, int value, std::vector<int32_t>& ids,
             std::vector<int32_t>* values) {
  HeldDB db(handle);
  if (!db) return false;
  const bool done = AllRows(*db, sql, value, ids, values);
  return done;
}

}  // namespace tagging

// Lookup and insert share one hold, so the name is looked up and, if absent, added without giving
// the database back in between. `personId` is written only on success, and `created` tells whether
// the person is new or was already there.
bool CFaceRecog::ResolvePersonByName(const char* name, int& personId, bool& created) {
  if (!name) return false;
  created = false;
  HeldDB db(*this);
  if (!db) return false;
  bool done = false;
  {
    BoundStatement lookup(*db, schema::kSelectPersonIdByName);
    bool row = false;
    done = lookup.Text(1, name).Step(row);
    if (done && row) personId = lookup.Column(0);
    // Only a lookup that worked and found no row leads to an insert; a failed lookup must not add
    // a second person of the same name.
    if (done && !row) {
      done = BoundStatement(*db, schema::kInsertPersonByName).Text(1, name).Run();
      if (done) {
        personId = static_cast<int>(db->lastRowId());
        created = true;
      }
    }
  }
  return done;
}

namespace tagging {

// The person of a record of type 10 or 11, found or created by name; the
// id reaches the caller at once.
bool ResolveTarget(CFaceRecog& recog, const TagTarget& target, AM_UserAction& action) {
  int person = -1;
  bool created = false;
  if (!recog.ResolvePersonByName(target.name, person, created)) return false;
  // Written before the faces are applied, so the caller can hold a valid id even when the tagging
  // that follows answers E_FAIL.
  if (target.personOut) *target.personOut = person;
  action.nPersonID = person;
  action.bPersonCreated = created;
  return true;
}

}  // namespace tagging

// The source person is m_receivePerson, not read from the faces as in TagFaces. The name is
// resolved only after the group's faces were read, so a failed read creates no person.
HRESULT CFaceRecog::TagGroup(int groupId, const TagTarget& target) {
  AM_UserAction action;
  action.nType = target.type;
  action.nPersonID = target.personId;
  action.nSrcPersonID = m_receivePerson;
  HeldDB db(*this);
  if (!db) return E_FAIL;
  const int code = GetSelectedFacesInGroup(db.get(), groupId, action.vFaceIDs, action.vRepresentatives);
  // Given back here because resolving the name and choosing the representatives take the database
  // themselves.
  db.Release();
  if (code != 0) return E_FAIL;
  // An empty group is refused here for this type only; the other types go on with an empty list.
  if (target.type == AM_AddGroupToPerson && action.vFaceIDs.empty()) return E_FAIL;
  if (target.type == AM_AddGroupToNewPerson && !tagging::ResolveTarget(*this, target, action)) return E_FAIL;
  if (!SetRepresentativeFaces(action.vRepresentatives, action.vFaceIDs, this)) return E_FAIL;
  return ApplyAndRecord(action) ? S_OK : E_FAIL;
}

// Checks that need no database row come first, then the source person, then the name. A refusal up
// to that point leaves no new person behind.
HRESULT CFaceRecog::TagFaces(const int* faceIds, int count, const TagTarget& target) {
  if (!faceIds || count < 1) return E_FAIL;
  if (target.type == AM_AddFacesToPerson && !IsPersonExist(target.personId)) return E_INVALIDARG;
  AM_UserAction action;
  action.nType = target.type;
  action.nPersonID = target.personId;
  IntPointerToFaceVector(action.vFaceIDs, action.vRepresentatives, faceIds, count);
  // The first face speaks for the whole list: for faces {7, 9} the record's source person is that
  // of face 7, and the two checks below look at that person alone.
  if (!tagging::FirstInt(*this, schema::kSelectFacePerson, faceIds[0], action.nSrcPersonID)) return E_FAIL;
  if (target.type == AM_AddFacesToOthers && action.nSrcPersonID == FR_PersonOthers) return E_FAIL;
  if (target.type == AM_AddFacesToNotAFace && action.nSrcPersonID == FR_PersonNotAFace) return E_FAIL;
  if (target.type == AM_AddFacesToNewPerson && !tagging::ResolveTarget(*this, target, action)) return E_FAIL;
  // The choice is made into a separate vector so that a failed one leaves action.vRepresentatives
  // as IntPointerToFaceVector filled it, which is what the Others case then applies.
  std::vector<int32_t> marks;
  const bool marked = SetRepresentativeFaces(marks, action.vFaceIDs, this) != 0;
  if (marked) action.vRepresentatives = marks;
  // Others take the faces whatever the choice answered.
  if (!marked && target.type != AM_AddFacesToOthers) return E_FAIL;
  return ApplyAndRecord(action) ? S_OK : E_FAIL;
}

HRESULT CFaceRecog::AddPerson(const char* name, int& personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddPerson: %s", tagsteps::Shown(name));
    // An empty name is refused: a photo's tags cannot carry it (an empty
    // name reads back as no person).
    if (!name || !*name) return E_FAIL;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool taken = false;
    bool done = false;
    int person = -1;
    {
      BoundStatement count(*db, schema::kCountPersonByName);
      bool row = false;
      // A name already in use leaves `done` false, so the call ends in E_FAIL without an insert.
      // ResolvePersonByName, by contrast, answers the existing person.
      if (count.Text(1, name).Step(row) && row) taken = count.Column(0) > 0;
      if (!taken) {
        done = BoundStatement(*db, schema::kInsertPersonByName).Text(1, name).Run();
        // The row id must be read in the same hold as the insert, since a later insert on this
        // connection would replace it.
        if (done) person = static_cast<int>(db->lastRowId());
      }
    }
    db.Release();
    if (!done) return E_FAIL;
    personId = person;
    AM_UserAction action;
    action.nType = AM_AddPerson;
    action.nPersonID = person;
    // The insert was the first application.
    PushElementIntoActionQueue(action);
    m_fuzzySearch.UpdateCache();
    return S_OK;
  });
}

// The deleted person goes into nSrcPersonID, not nPersonID. Its faces and their representative
// flags are gathered first, in matching order, because the record must still name them after the
// person is gone.
HRESULT CFaceRecog::DeletePerson(int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("DeletePerson: %d", personId);
    if (!IsPersonExist(personId)) return E_FAIL;
    AM_UserAction action;
    action.nType = AM_DeletePerson;
    action.nSrcPersonID = personId;
    if (!tagging::AllRows(*this, schema::kSelectPersonFacesWithFlags, personId, action.vFaceIDs,
                          &action.vRepresentatives))
      return E_FAIL;
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

// The record carries both names, so that the change can be made in either direction.
HRESULT CFaceRecog::RenamePerson(int personId, const char* name) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("RenamePerson: %d %s", personId, tagsteps::Shown(name));
    if (!name) return E_FAIL;
    if (!IsPersonExist(personId)) return E_FAIL;
    AM_UserAction action;
    action.nType = AM_RenamePerson;
    action.nPersonID = personId;
    action.strNewName = name;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = false;
    {
      BoundStatement query(*db, schema::kSelectAnyPersonName);
      bool row = false;
      done = query.Int(1, personId).Step(row);
      if (row) action.strOldName = query.ColumnText(0);
    }
    // The faces are needed only when tags are written into photos, so the list stays empty
    // otherwise. The hold is still open here, hence the overload taking the held database.
    if (done && m_embedAccessMode.is_write)
      done = tagging::AllRows(*db, schema::kSelectPersonFaceIdList, personId, action.vFaceIDs, nullptr);
    db.Release();
    if (!done) return E_FAIL;
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::AddGroupToPerson(int groupId, int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddGroupToPerson: %d %d", groupId, personId);
    // TagGroup does not check the person, so it is done here; for face lists TagFaces makes the
    // same check itself.
    if (!IsPersonExist(personId)) return E_INVALIDARG;
    TagTarget target;
    target.type = AM_AddGroupToPerson;
    target.personId = personId;
    return TagGroup(groupId, target);
  });
}

HRESULT CFaceRecog::AddFacesToPerson(const int* faceIds, int count, int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("AddFacesToPerson: ptr=%d, size=%d, person_id=%d", tagsteps::Low32(faceIds), count, personId);
    TagTarget target;
    target.type = AM_AddFacesToPerson;
    target.personId = personId;
    return TagFaces(faceIds, count, target);
  });
}

HRESULT CFaceRecog::AddOneFaceToPerson(int faceId, int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddOneFaceToPerson: %d %d", faceId, personId);
    // The address of the parameter serves as a list of one; it stays valid because the call
    // finishes before this method returns.
    return AddFacesToPerson(&faceId, 1, personId);
  });
}

HRESULT CFaceRecog::AddGroupToNewPerson(int groupId, const char* name, int& personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddGroupToNewPerson: %d %s", groupId, tagsteps::Shown(name));
    if (!name) return E_FAIL;
    TagTarget target;
    target.type = AM_AddGroupToNewPerson;
    target.name = name;
    // ResolveTarget writes through this pointer, so the caller's variable is set from within
    // TagGroup.
    target.personOut = &personId;
    return TagGroup(groupId, target);
  });
}

HRESULT CFaceRecog::AddFacesToNewPerson(const int* faceIds, int count, const char* name, int& personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("AddFacesToNewPerson: ptr=%d size=%d name=%s", tagsteps::Low32(faceIds), count, tagsteps::Shown(name));
    if (!name) return E_FAIL;
    TagTarget target;
    target.type = AM_AddFacesToNewPerson;
    target.name = name;
    target.personOut = &personId;
    return TagFaces(faceIds, count, target);
  });
}

HRESULT CFaceRecog::AddOneFaceToNewPerson(int faceId, const char* name, int& personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddOneFaceToNewPerson: %d %s", faceId, tagsteps::Shown(name));
    return AddFacesToNewPerson(&faceId, 1, name, personId);
  });
}

HRESULT CFaceRecog::AddGroupToOthers(int groupId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddGroupToOthers: %d", groupId);
    // A group shown as Others already has nothing to move. The face-list calls make the matching
    // check in TagFaces, from the first face's person.
    if (m_receiveGroup.type == FR_OthersGroup) return E_FAIL;
    TagTarget target;
    target.type = AM_AddGroupToOthers;
    target.personId = FR_PersonOthers;
    return TagGroup(groupId, target);
  });
}

HRESULT CFaceRecog::AddFacesToOthers(const int* faceIds, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddFacesToOthers: ptr=%d size=%d", tagsteps::Low32(faceIds), count);
    TagTarget target;
    target.type = AM_AddFacesToOthers;
    target.personId = FR_PersonOthers;
    return TagFaces(faceIds, count, target);
  });
}

HRESULT CFaceRecog::AddOneFaceToOthers(int faceId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddOneFaceToOther: %d", faceId);
    return AddFacesToOthers(&faceId, 1);
  });
}

HRESULT CFaceRecog::AddGroupToNotAFace(int groupId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddGroupToNotAFace: %d", groupId);
    // Refuses a group that is already the not-a-face group, as AddGroupToOthers does for its own
    // kind.
    if (m_receiveGroup.type == FR_NotAFaceGroup) return E_FAIL;
    TagTarget target;
    target.type = AM_AddGroupToNotAFace;
    target.personId = FR_PersonNotAFace;
    return TagGroup(groupId, target);
  });
}

HRESULT CFaceRecog::AddFacesToNotAFace(const int* faceIds, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddFacesToNotAFace: ptr=%d size=%d", tagsteps::Low32(faceIds), count);
    TagTarget target;
    target.type = AM_AddFacesToNotAFace;
    target.personId = FR_PersonNotAFace;
    return TagFaces(faceIds, count, target);
  });
}

HRESULT CFaceRecog::AddOneFaceToNotAFace(int faceId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddOneFaceToNotAFace: %d", faceId);
    return AddFacesToNotAFace(&faceId, 1);
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
