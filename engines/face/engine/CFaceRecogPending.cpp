// The engine object's operations whose behaviour comes with the database,
// the analysis, the tagging, the queries and the search: until each is
// built here, it changes nothing and answers E_FAIL.
#include "face/engine/CFaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

HRESULT CFaceRecog::AddPerson(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::DeletePerson(int) { return E_FAIL; }
HRESULT CFaceRecog::RenamePerson(int, const char*) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToPerson(int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToPerson(const int*, int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToPerson(int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToNewPerson(int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNewPerson(const int*, int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToNewPerson(int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToOthers(int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToOthers(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToOthers(int) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToNotAFace(int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNotAFace(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToNotAFace(int) { return E_FAIL; }
HRESULT CFaceRecog::AddNewFaceToPerson(const char*, const SV_Rect&, int, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNotPerson(const int*, int, int) { return E_FAIL; }
HRESULT CFaceRecog::RemoveOnePersonFacesTaggedInfo(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::RemoveAllTaggedInfo() { return E_FAIL; }
HRESULT CFaceRecog::RemoveFaces(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::SetFaceRect(int, const SV_Rect&) { return E_FAIL; }
HRESULT CFaceRecog::GetPersonData(int, FR_PersonData&) { return E_FAIL; }
HRESULT CFaceRecog::SetPersonData(int, const FR_PersonData&) { return E_FAIL; }

}  // namespace VX_FACE_NS
}  // namespace face
