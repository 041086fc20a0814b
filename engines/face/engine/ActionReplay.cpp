// The replays of recorded tagging actions: redo applies a record again,
// undo reverts it, and every tagging operation makes its first run through
// DoAction too. Each pair changes the face database in its own
// transactions; the faces it changed are then queued for tag writing (in
// write mode), and a successful replay reloads the person cache, with no
// database lock held.
#include <string>
#include <vector>

#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DbTransaction.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/Maintenance.h"

namespace face {
// Carries out one recorded tagging step, forwards or backwards. DoAction and UnDoAction pick a
// method by the record's type and pass it the record's lists; the methods bind those to prepared
// statements through the helpers in the replay namespace. Most changes of person, in both
// directions, end in DoAddFacesToPerson, which differs only in the person id it is given. Face ids
// and representative values travel as two lists matched by index. A method answers true only when
// all its statements ran, and only then is the person cache reloaded.
inline namespace VX_FACE_NS {

namespace replay {

// Lets the value list be shorter than the face list: faces {7, 8, 9} with values {2} bind 2, 0 and
// 0.
int ValueAt(const std::vector<int32_t>& values, size_t i) { return i < values.size() ? values[i] : 0; }

// Each face to `personId` with its representative value.
bool AssignFaces(CppSQLite3DB& db, int personId, const std::vector<int32_t>& faces,
                 const std::vector<int32_t>& values) {
  // Stops at the first failed statement with the earlier faces already written, so this belongs
  // inside a caller's transaction.
  for (size_t i = 0; i < faces.size(); ++i)
    if (!BoundStatement(db, schema::kAssignFace).Int(1, personId).Int(2, ValueAt(values, i)).Int(3, faces[i]).Run())
      return false;
  return true;
}

// Takes the database for this one statement, so two calls in a row are two separate steps and not
// one transaction.
bool RunOne(CSQ3BaseDB& handle, const char* sql, int value) {
  HeldDB db(handle);
  if (!db) return false;
  const bool done = BoundStatement(*db, sql).Int(1, value).Run();
  return done;
}

bool CountFacesOf(CSQ3BaseDB& handle, int personId, int& count) {
  HeldDB db(handle);
  if (!db) return false;
  bool row = false;
  bool done = false;
  {
    BoundStatement query(*db, schema::kCountPersonFaces);
    // The result of Step tells whether the query ran, `row` whether it gave a row. Both are
    // needed: without a row the call fails and `count` keeps the caller's value.
    done = query.Int(1, personId).Step(row) && row;
    if (done) count = query.Column(0);
  }
  return done;
}

// A statement over the faces, their JSON id array bound as ?`index` and
// the other values by `bind`.
template <typename Bind>
bool RunOverIds(CppSQLite3DB& db, const char* sql, int index, const std::vector<int32_t>& faces, Bind bind) {
  BoundStatement query(db, sql);
  // The id array has to sit at the position its statement expects: 1 where it is the first value,
  // 2 where the person id comes before it. `bind` then adds the remaining values to the same
  // statement.
  bind(query.Text(index, JsonIdArray(JoinIds(faces))));
  return query.Run();
}

// G: the group of the first face, -1 for no faces.
bool FirstFaceGroup(CppSQLite3DB& db, const std::vector<int32_t>& faces, int& group) {
  group = -1;
  if (faces.empty()) return true;
  BoundStatement query(db, schema::kSelectFaceGroup);
  bool row = false;
  // Only a failed statement is a failure. A face without a row leaves the group at -1 and still
  // answers true.
  if (!query.Int(1, faces[0]).Step(row)) return false;
  if (row) group = query.Column(0);
  return true;
}

}  // namespace replay

// Callers come here after their statements have succeeded, so a failed change never queues a face.
void CFaceRecog::EnqueueChangedFaces(const std::vector<int32_t>& faces) {
  if (m_embedAccessMode.is_write) m_syncQueue.Enqueue(faces);
}

// Goes by the list the engine has received at this moment, not by anything in the record. The
// not-person pair uses it to decide whether guesses are touched besides the not-person rows.
bool CFaceRecog::IsSearchedPersonList(int personId) const {
  return m_receiveGroup.type == FR_FindPerson && personId == m_findPersonId;
}

// Serves both directions: the new person tags the faces, FR_PersonNone untags them, and the source
// person puts them back. The faces are queued only after the transaction has ended.
bool CFaceRecog::DoAddFacesToPerson(int personId, const std::vector<int32_t>& faces,
                                    const std::vector<int32_t>& values) {
  const bool done =
      RunInTransaction(*this, [&](CppSQLite3DB& db) { return replay::AssignFaces(db, personId, faces, values); });
  if (done) EnqueueChangedFaces(faces);
  return done;
}

bool CFaceRecog::DoAddPerson(int personId) { return replay::RunOne(*this, schema::kUsePerson, personId); }

bool CFaceRecog::UnDoAddPerson(int personId) { return replay::RunOne(*this, schema::kUnusePerson, personId); }

// A person that already has faces is taken to be in use, so the use mark is set only at a count of
// 0. It is set before the assignment, so the faces do not go to a person still out of use.
bool CFaceRecog::DoAddFacesToNewPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values,
                                       int personId) {
  int count = 0;
  if (!replay::CountFacesOf(*this, personId, count)) return false;
  if (count == 0 && !replay::RunOne(*this, schema::kUsePerson, personId)) return false;
  return DoAddFacesToPerson(personId, faces, values);
}

// A person the recording found by name stays in use even without faces;
// the one it created goes out of use again.
bool CFaceRecog::UnDoAddFacesToNewPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values,
                                         int personId, int sourcePersonId, bool created) {
  // The faces go back first, so that the count below shows who is left. If person 12 was created
  // for faces 5 and 6, the count is now 0 and the person goes out of use; if face 9 joined
  // meanwhile, the count is 1 and the person stays.
  if (!DoAddFacesToPerson(sourcePersonId, faces, values)) return false;
  int count = 0;
  if (!replay::CountFacesOf(*this, personId, count)) return false;
  if (count == 0 && created) return replay::RunOne(*this, schema::kUnusePerson, personId);
  return true;
}

// The database is changed by person id alone; `faces` serves only to queue the files for tag
// writing.
bool CFaceRecog::DoDeletePerson(const std::vector<int32_t>& faces, int personId) {
  const bool done = RunInTransaction(*this, [&](CppSQLite3DB& db) {
    return BoundStatement(db, schema::kUntagPersonFaces).Int(1, personId).Run() &&
           BoundStatement(db, schema::kUnusePerson).Int(1, personId).Run();
  });
  if (done) EnqueueChangedFaces(faces);
  return done;
}

// Here the recorded lists drive the change: a face missing from the record is not given back to
// the person. Use mark and assignments share one transaction.
bool CFaceRecog::UnDoDeletePerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values, int personId) {
  const bool done = RunInTransaction(*this, [&](CppSQLite3DB& db) {
    return BoundStatement(db, schema::kUsePerson).Int(1, personId).Run() &&
           replay::AssignFaces(db, personId, faces, values);
  });
  if (done) EnqueueChangedFaces(faces);
  return done;
}

bool CFaceRecog::DoRenamePerson(const std::vector<int32_t>& faces, int personId, const std::string& name) {
  HeldDB db(*this);
  if (!db) return false;
  const bool done = BoundStatement(*db, schema::kRenamePerson).Text(1, name).Int(2, personId).Run();
  // The database is given back before the queue is touched, as the other methods do by leaving
  // their transaction first.
  db.Release();
  if (done) EnqueueChangedFaces(faces);
  return done;
}

// The faces keep their person: nothing is queued.
bool CFaceRecog::DoAddFacesToNotPerson(int personId, const std::vector<int32_t>& faces) {
  // Decided once, before the transaction, so that all statements in it follow the same choice.
  const bool withdraw = IsSearchedPersonList(personId);
  return RunInTransaction(*this, [&](CppSQLite3DB& db) {
    if (withdraw) {
      // Only the first face's group is looked up, so the faces are taken to come from one group.
      // The group's top guess goes by that group and this person; an empty list runs it with group
      // -1.
      int group = -1;
      if (!replay::RunOverIds(db, schema::kClearFaceGuesses, 1, faces, [](BoundStatement&) {}) ||
          !replay::FirstFaceGroup(db, faces, group) ||
          !BoundStatement(db, schema::kDropGroupTopGuess).Int(1, group).Int(2, group).Int(3, personId).Run())
        return false;
    }
    // The not-person rows are written whichever list is shown; the branch above only adds the
    // withdrawal of guesses.
    for (const int32_t face : faces)
      if (!BoundStatement(db, schema::kInsertNotPerson).Int(1, face).Int(2, personId).Run()) return false;
    return true;
  });
}

bool CFaceRecog::UnDoAddFacesToNotPerson(int personId, const std::vector<int32_t>& faces) {
  const bool restore = IsSearchedPersonList(personId);
  return RunInTransaction(*this, [&](CppSQLite3DB& db) {
    // Mirrors the withdrawal: first the faces' guesses, then the top guess of the first face's
    // group. The person id is the first value here, which moves the id array to position 2.
    if (restore) {
      int group = -1;
      if (!replay::RunOverIds(db, schema::kRestoreFaceGuesses, 2, faces,
                              [&](BoundStatement& query) { query.Int(1, personId); }) ||
          !replay::FirstFaceGroup(db, faces, group) ||
          !BoundStatement(db, schema::kRestoreGroupTopGuess).Int(1, personId).Int(2, group).Int(3, personId).Run())
        return false;
    }
    // An empty list counts as success without running the statement.
    return faces.empty() || replay::RunOverIds(db, schema::kDeleteNotPersons, 2, faces,
                                               [&](BoundStatement& query) { query.Int(1, personId); });
  });
}

bool CFaceRecog::DoRemoveOnePersonFacesTaggedInfo(const std::vector<int32_t>& faces, const std::vector<int32_t>& values,
                                                  int personId) {
  // Two transactions in a row; the faces are marked as not this person only once they have been
  // untagged.
  return DoAddFacesToPerson(FR_PersonNone, faces, values) && DoAddFacesToNotPerson(personId, faces);
}

bool CFaceRecog::UnDoRemoveOnePersonFacesTaggedInfo(const std::vector<int32_t>& faces,
                                                    const std::vector<int32_t>& values, int personId) {
  return DoAddFacesToPerson(personId, faces, values) && UnDoAddFacesToNotPerson(personId, faces);
}

bool CFaceRecog::DoBatchApply(const std::vector<AM_Batch_Info>& entries) {
  bool done = true;
  // Each entry has its own transaction and queues its own faces. The first failure ends the loop
  // with the earlier entries kept, and an empty batch succeeds.
  for (const AM_Batch_Info& entry : entries) {
    done = DoAddFacesToPerson(entry.nPersonID, entry.vFaceIDs, entry.vRepresentatives);
    if (!done) break;
  }
  return done;
}

bool CFaceRecog::UndoBatchApply(const std::vector<AM_Batch_Info>& entries) {
  bool done = true;
  for (const AM_Batch_Info& entry : entries) {
    // The faces go to no person, not to an earlier one, so a batch has to consist of faces that
    // were untagged when it was recorded.
    done = DoAddFacesToPerson(FR_PersonNone, entry.vFaceIDs, entry.vRepresentatives);
    if (!done) break;
  }
  return done;
}

// Answers 0 on success and for a null database, otherwise the statement's error code.
int CFaceRecog::GetSelectedFacesInGroup(CppSQLite3DB* db, int groupId, std::vector<int32_t>& faces,
                                        std::vector<int32_t>& values) {
  if (!db) return 0;
  const int person = m_receivePerson;
  const bool guessed = m_receiveGroup.type == FR_FindPerson;
  BoundStatement query(*db, guessed ? schema::kSelectGuessedFacesInGroup : schema::kSelectFacesInGroup);
  // The two statements take their values in opposite order: group then person for guessed faces,
  // person then group for the others.
  if (guessed)
    query.Int(1, groupId).Int(2, person);
  else
    query.Int(1, person).Int(2, groupId);
  // Rows are gathered aside and appended only after the query ended without error, so a failure
  // halfway leaves the caller's lists as they were and equally long.
  std::vector<int32_t> foundFaces;
  std::vector<int32_t> foundValues;
  for (bool row = false; query.Step(row) && row;) {
    foundFaces.push_back(query.Column(0));
    foundValues.push_back(query.Column(1));
  }
  // The loop ends alike on the last row and on an error; the code tells them apart.
  if (query.Code() != 0) return query.Code();
  faces.insert(faces.end(), foundFaces.begin(), foundFaces.end());
  values.insert(values.end(), foundValues.begin(), foundValues.end());
  return 0;
}

namespace replay {

// Keeps unknown types out of the switches, whose default branch would otherwise reassign faces for
// them. It relies on the enumerators between these two being consecutive.
bool IsDispatched(int type) { return type >= AM_AddGroupToPerson && type <= AM_BatchApply; }

}  // namespace replay

// Answers 1 when the step was applied, 0 when it failed or its type is not dispatched.
int32_t CFaceRecog::DoAction(const AM_UserAction& a) {
  if (!replay::IsDispatched(a.nType)) return 0;
  bool done = false;
  switch (a.nType) {
    case AM_AddFacesToNotPerson:
      done = DoAddFacesToNotPerson(a.nPersonID, a.vFaceIDs);
      break;
    case AM_AddPerson:
      done = DoAddPerson(a.nPersonID);
      break;
    case AM_AddGroupToNewPerson:
    case AM_AddFacesToNewPerson:
      done = DoAddFacesToNewPerson(a.vFaceIDs, a.vRepresentatives, a.nPersonID);
      break;
    case AM_DeletePerson:
      // The person to delete is the record's source person; nPersonID is not used for this type.
      done = DoDeletePerson(a.vFaceIDs, a.nSrcPersonID);
      break;
    case AM_RenamePerson:
      done = DoRenamePerson(a.vFaceIDs, a.nPersonID, a.strNewName);
      break;
    case AM_RemoveOnePersonFacesTaggedInfo:
      done = DoRemoveOnePersonFacesTaggedInfo(a.vFaceIDs, a.vRepresentatives, a.nSrcPersonID);
      break;
    case AM_BatchApply:
      done = DoBatchApply(a.vBatchInfo);
      break;
    case AM_AddNewFaceToPerson:
      done = DoAddNewFaceToPerson(a.vFaceIDs, a.nPersonID, a.vPhotoIDs, a.nGroupID);
      break;
    case AM_RemoveFaces:
      done = DoRemoveFaces(a.vFaceIDs, a.vPhotoIDs);
      break;
    default:  // 1, 2, 4 to 7
      done = DoAddFacesToPerson(a.nPersonID, a.vFaceIDs, a.vRepresentatives);
      break;
  }
  // Reached by all types; a batch that stopped halfway counts as not done and leaves the cache
  // alone.
  if (done) m_fuzzySearch.UpdateCache();
  return done ? 1 : 0;
}

// Takes the same record as DoAction but reads its earlier state. For faces moved from person 3 to
// person 8, nPersonID is 8 and nSrcPersonID is 3: DoAction passes 8 and this passes 3.
int32_t CFaceRecog::UnDoAction(const AM_UserAction& a) {
  if (!replay::IsDispatched(a.nType)) return 0;
  bool done = false;
  switch (a.nType) {
    case AM_AddFacesToNotPerson:
      done = UnDoAddFacesToNotPerson(a.nPersonID, a.vFaceIDs);
      break;
    case AM_AddPerson:
      done = UnDoAddPerson(a.nPersonID);
      break;
    case AM_AddGroupToNewPerson:
    case AM_AddFacesToNewPerson:
      done = UnDoAddFacesToNewPerson(a.vFaceIDs, a.vRepresentatives, a.nPersonID, a.nSrcPersonID, a.bPersonCreated);
      break;
    case AM_DeletePerson:
      done = UnDoDeletePerson(a.vFaceIDs, a.vRepresentatives, a.nSrcPersonID);
      break;
    case AM_RenamePerson:
      done = UnDoRenamePerson(a.vFaceIDs, a.nPersonID, a.strOldName);
      break;
    case AM_RemoveOnePersonFacesTaggedInfo:
      done = UnDoRemoveOnePersonFacesTaggedInfo(a.vFaceIDs, a.vRepresentatives, a.nSrcPersonID);
      break;
    case AM_BatchApply:
      done = UndoBatchApply(a.vBatchInfo);
      break;
    case AM_AddNewFaceToPerson:
      done = UnDoAddNewFaceToPerson(a.vFaceIDs, a.vPhotoIDs);
      break;
    case AM_RemoveFaces:
      // Needs far more of the record than the removal did: rectangles, groups and persons have to
      // come from it, while removing takes only the face and photo ids.
      done = UndoRemoveFaces(a.vFaceIDs, a.vPhotoIDs, a.vFaceRects, a.nGroupID, a.nSrcPersonID, a.vGroupIDs,
                             a.vSrcPersonIDs);
      break;
    default:  // 1, 2, 4 to 7
      done = UnDoAddFacesToPerson(a.nSrcPersonID, a.vFaceIDs, a.vRepresentatives);
      break;
  }
  if (done) m_fuzzySearch.UpdateCache();
  return done ? 1 : 0;
}

}  // namespace VX_FACE_NS
}  // namespace face
