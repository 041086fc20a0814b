// The agent's group methods and the save and restore of the engine's
// group-list record around operations that address one group list.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

int OrlinAgent::SetGroupParam(FR_RecvGroupType kind, FR_GroupRecvParam& saved) {
  if (m_pFaceRecog->GetReceiveGroupParam(saved) < 0) {
    dprintf("[SetGroupParam][Failed!] GetReceiveGroupParam.");
    return -1;
  }
  FR_GroupRecvParam param;
  param.type = kind;
  if (m_pFaceRecog->SetReceiveGroupParam(param) < 0) {
    dprintf("[SetGroupParam][Failed!] SetReceiveGroupParam Type(%d).", static_cast<int>(kind));
    return -1;
  }
  return saved.type;
}

bool OrlinAgent::RestoreGroupParam(const FR_GroupRecvParam& saved) {
  if (m_pFaceRecog->SetReceiveGroupParam(saved) < 0) {
    dprintf("[RestoreGroupParam][Failed!] SetReceiveGroupParam.");
    return false;
  }
  return true;
}

bool OrlinAgent::SetReceiveGroupParam(const wchar_t* folder, FR_RecvGroupType kind) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text utf8(folder);
  if (folder && !utf8) return false;
  FR_GroupRecvParam param;
  param.type = kind;
  if (!orlin::CopyToField(param.szFolderName, utf8.get()) || m_pFaceRecog->SetReceiveGroupParam(param) < 0) {
    dprintf("[SetReceiveGroupParam][Failed!] SetReceiveGroupParam.");
    return false;
  }
  return true;
}

int OrlinAgent::GetReceiveGroupParam() {
  if (!m_pFaceRecog) return -1;
  FR_GroupRecvParam param;
  if (m_pFaceRecog->GetReceiveGroupParam(param) < 0) {
    dprintf("[GetReceiveGroupParam][Failed!] GetReceiveGroupParam.");
    return -1;
  }
  return param.type;
}

int OrlinAgent::QueryGroupCnt(const wchar_t* folder, FR_RecvGroupType kind) {
  if (!m_pFaceRecog) return 0;
  orlin::Utf8Text utf8(folder);
  if (folder && !utf8) return 0;
  FR_GroupRecvParam param;
  param.type = kind;
  if (!orlin::CopyToField(param.szFolderName, utf8.get())) {
    dprintf("[QueryGroupCnt][Failed!] SetReceiveGroupParam.");
    return 0;
  }
  FR_GroupRecvParam saved;
  if (m_pFaceRecog->GetReceiveGroupParam(saved) < 0) {
    dprintf("[QueryGroupCnt][Failed!] GetReceiveGroupParam.");
    return 0;
  }
  if (m_pFaceRecog->SetReceiveGroupParam(param) < 0) {
    dprintf("[QueryGroupCnt][Failed!] SetReceiveGroupParam.");
    return 0;
  }
  int count = 0;
  if (m_pFaceRecog->QueryGroupCnt(count) < 0) {
    dprintf("[QueryGroupCnt][Failed!] QueryGroupCnt.");
    return 0;
  }
  if (m_pFaceRecog->SetReceiveGroupParam(saved) < 0) {
    dprintf("[QueryGroupCnt][Failed!] SetReceiveGroupParam.");
    return 0;
  }
  return count;
}

PyObject* OrlinAgent::QueryGroups(FR_RecvGroupType kind) { return QueryGroups(kind, nullptr); }

PyObject* OrlinAgent::QueryGroups(FR_RecvGroupType kind, const wchar_t* folder) {
  if (!m_pFaceRecog) return PyList_New(0);
  orlin::Utf8Text utf8(folder);
  if (folder && !utf8) return PyList_New(0);
  FR_GroupRecvParam param;
  param.type = kind;
  if (!orlin::CopyToField(param.szFolderName, utf8.get())) {
    dprintf("[QueryGroups][Failed!] SetReceiveGroupParam.");
    return PyList_New(0);
  }
  FR_GroupRecvParam saved;
  if (m_pFaceRecog->GetReceiveGroupParam(saved) < 0) {
    dprintf("[QueryGroups][Failed!] GetReceiveGroupParam.");
    return PyList_New(0);
  }
  dprintf("[QueryGroups]old recev %d", static_cast<int>(saved.type));
  if (m_pFaceRecog->SetReceiveGroupParam(param) < 0) {
    dprintf("[QueryGroups][Failed!] SetReceiveGroupParam.");
    return PyList_New(0);
  }
  int count = 0;
  if (m_pFaceRecog->QueryGroupCnt(count) < 0 || count < 0) {
    dprintf("[QueryGroups][Failed!] QueryGroupCnt.");
    return PyList_New(0);
  }
  // No groups: the new record stays in force.
  if (count == 0) return PyList_New(0);
  std::vector<FR_GroupInfo> groups(static_cast<size_t>(count));
  if (m_pFaceRecog->QueryGroups(groups.data()) < 0) {
    dprintf("[QueryGroups][Failed!] QueryGroups.");
    return PyList_New(0);
  }
  if (m_pFaceRecog->SetReceiveGroupParam(saved) < 0) {
    dprintf("[QueryGroups][Failed!] SetReceiveGroupParam.");
    return PyList_New(0);
  }
  return orlin::WrapGroupInfosAsListOfDict(groups.data(), count);
}

int OrlinAgent::QueryGroupFaceCnt(FR_RecvGroupType kind, int groupID) {
  if (!m_pFaceRecog) return 0;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryGroupFaceCnt(groupID, count) < 0) {
    dprintf("[QueryGroupFaceCnt][Failed!] QueryGroupFaceCnt.");
    return 0;
  }
  return RestoreGroupParam(saved) ? count : 0;
}

PyObject* OrlinAgent::QueryGroupFaceIDs(FR_RecvGroupType kind, int groupID) {
  if (!m_pFaceRecog) return PyList_New(0);
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return PyList_New(0);
  int count = 0;
  if (m_pFaceRecog->QueryGroupFaceCnt(groupID, count) < 0 || count < 0) {
    dprintf("[QueryGroupFaceIDs][Failed!] QueryGroupFaceCnt.");
    return PyList_New(0);
  }
  if (count == 0) return PyList_New(0);
  std::vector<int> ids(static_cast<size_t>(count), 0);
  if (m_pFaceRecog->QueryGroupFaceIDs(groupID, ids.data()) < 0) {
    dprintf("[QueryGroupFaceIDs][Failed!] QueryGroupFaceIDs, GroupID(%d).", groupID);
    return PyList_New(0);
  }
  if (!RestoreGroupParam(saved)) return PyList_New(0);
  return orlin::IntList(ids.data(), count);
}

bool OrlinAgent::AddGroupToPerson(FR_RecvGroupType kind, int groupID, int personID) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  if (m_pFaceRecog->AddGroupToPerson(groupID, personID) < 0) {
    dprintf("[AddGroupToPerson][Failed!] AddGroupToPerson GroupID(%d), PersonID(%d).", groupID, personID);
    return false;
  }
  return RestoreGroupParam(saved);
}

int OrlinAgent::AddGroupToNewPerson(FR_RecvGroupType kind, int groupID, const wchar_t* name) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(name);
  if (!utf8) return -1;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return -1;
  int personID = -1;
  if (m_pFaceRecog->AddGroupToNewPerson(groupID, utf8.get(), personID) < 0) {
    dprintf(L"[AddGroupToNewPerson][Failed!] AddGroupToNewPerson GroupID(%d), PersonName(%ls).", groupID, name);
    return -1;
  }
  return RestoreGroupParam(saved) ? personID : -1;
}

bool OrlinAgent::AddGroupToOthers(FR_RecvGroupType kind, int groupID) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  if (m_pFaceRecog->AddGroupToOthers(groupID) < 0) {
    dprintf("[AddGroupToOthers][Failed!] AddGroupToOthers GroupID(%d).", groupID);
    return false;
  }
  return RestoreGroupParam(saved);
}

bool OrlinAgent::AddGroupToNotAFace(FR_RecvGroupType kind, int groupID) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  if (m_pFaceRecog->AddGroupToNotAFace(groupID) < 0) {
    dprintf("[AddGroupToNotAFace][Failed!] AddGroupToNotAFace GroupID(%d).", groupID);
    return false;
  }
  return RestoreGroupParam(saved);
}
