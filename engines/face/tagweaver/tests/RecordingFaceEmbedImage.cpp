/*
 * Stands in for the real FaceEmbedImage members, so it cannot be linked together with another
 * definition of them. A call passes its arguments to Record, which logs a line and may throw, and
 * then answers from the script. Script, log and user count are globals shared by all instances;
 * only Setup and Load change an instance's own face list, which the getters read back.
 */
#include "RecordingFaceEmbedImage.h"

#include <new>
#include <string>

#include "face/tagweaver/FaceEmbedImage.h"

namespace recordembed {

namespace {
Script g_script;
std::vector<std::string> g_log;
int g_users = 0;

// The line is logged before the throw, so a failing step still shows in the log. Only the whole
// first word is compared: "GetFaces" does not stop "GetFacesEx 3", while "Commit" stops both
// "Commit 2 8" and the bare "Commit", where find gives npos and the full line is compared. An
// empty throwAt never throws.
void Record(const std::string& line) {
  g_log.push_back(line);
  if (!g_script.throwAt.empty() && line.compare(0, line.find(' '), g_script.throwAt) == 0) throw std::bad_alloc();
}

std::string RectText(const FE_Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
}  // namespace

void SetScript(const Script& script) { g_script = script; }
std::vector<std::string> Log() { return g_log; }
// Leaves the script and the user count as they are, so a test that needs a fresh count must
// balance its own starts and shut-downs.
void ClearLog() { g_log.clear(); }
int ToolkitUsers() { return g_users; }

}  // namespace recordembed

namespace face {
inline namespace VX_FACE_NS {

using recordembed::g_script;
using recordembed::Record;
using recordembed::RectText;

bool FaceEmbedImage::Initialize() {
  Record("Initialize");
  // Counted only after Record returned and only on success, so a start that throws or fails adds
  // no user.
  if (g_script.initialize) ++recordembed::g_users;
  return g_script.initialize;
}

bool FaceEmbedImage::UnInitialize() {
  Record("UnInitialize");
  // Not held at zero: a shut-down without a matching start shows as a negative count.
  --recordembed::g_users;
  return true;
}

bool FaceEmbedImage::Setup(const char* path, int width, int height, int altWidth, int altHeight) {
  Record("Setup " + std::string(path ? path : "(null)") + " " + std::to_string(width) + " " +
         std::to_string(height) + " " + std::to_string(altWidth) + " " + std::to_string(altHeight));
  faces_.clear();
  return g_script.setup;
}

// The old list goes even when the load fails. Face i is recognisable by its numbers: face 2 spans
// left 20 to right 25 and is named "c".
bool FaceEmbedImage::Load() {
  Record("Load");
  faces_.clear();
  if (!g_script.load) return false;
  for (int i = 0; i < g_script.loadedFaces; ++i) {
    FE_FaceEx face;
    face.left = 10 * i;
    face.right = 10 * i + 5;
    face.bottom = 5;
    face.tagType = FE_TAG_OTHERS;
    face.name[0] = char('a' + i);
    face.faceIndex = i;
    face.pose = 7;
    faces_.push_back(face);
  }
  return true;
}

// Fills only these four members and leaves the rest of the caller's struct alone. A capacity of
// zero or less writes nothing.
void FaceEmbedImage::GetFaces(FE_Face* faces, int capacity) const {
  Record("GetFaces " + std::to_string(capacity));
  for (int i = 0; i < capacity && size_t(i) < faces_.size(); ++i) {
    faces[i].left = faces_[size_t(i)].left;
    faces[i].right = faces_[size_t(i)].right;
    faces[i].tagType = faces_[size_t(i)].tagType;
    faces[i].name[0] = faces_[size_t(i)].name[0];
  }
}

void FaceEmbedImage::GetFacesEx(FE_FaceEx* faces, int capacity) const {
  Record("GetFacesEx " + std::to_string(capacity));
  for (int i = 0; i < capacity && size_t(i) < faces_.size(); ++i) faces[i] = faces_[size_t(i)];
}

bool FaceEmbedImage::GetSingleFaceEx(FE_FaceEx& face, const FE_Rect& rect) const {
  Record("GetSingleFaceEx " + RectText(rect));
  if (!g_script.edit || faces_.empty()) return false;
  // The last face is given whatever the rectangle, so with three loaded faces it is the one with
  // index 2. On false the caller's face is untouched.
  face = faces_.back();
  return true;
}

// The face is not added to the list, so GetFaceCount stays the same; the log shows the first byte
// of the name, or "-" for an empty one.
int FaceEmbedImage::AddFace(const FE_Face& face) {
  Record("AddFace " + std::string(1, face.name[0] ? face.name[0] : '-'));
  return g_script.addedId;
}

int FaceEmbedImage::AddFaceEx(const FE_FaceEx& face) {
  Record("AddFaceEx " + std::string(1, face.name[0] ? face.name[0] : '-'));
  return g_script.addedId;
}

int FaceEmbedImage::RemoveFace(const FE_Rect& rect) {
  Record("RemoveFace " + RectText(rect));
  return g_script.removedId;
}

bool FaceEmbedImage::SetFaceName(const FE_Rect& rect, const char* name, int& faceId) {
  Record("SetFaceName " + RectText(rect) + " " + std::string(name ? name : "(null)"));
  // Set even when the scripted answer is false, as in the other edits below.
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::RemoveFaceName(const FE_Rect& rect, int& faceId) {
  Record("RemoveFaceName " + RectText(rect));
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::SetFaceAsOthers(const FE_Rect& rect, int& faceId) {
  Record("SetFaceAsOthers " + RectText(rect));
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::SetFaceAsNotFace(const FE_Rect& rect, int& faceId) {
  Record("SetFaceAsNotFace " + RectText(rect));
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::SetFaceRect(const FE_Rect& rect, const FE_Rect& newRect, int& faceId) {
  Record("SetFaceRect " + RectText(rect) + " " + RectText(newRect));
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::SetFaceRepresentative(const FE_Rect& rect, bool representative, int& faceId) {
  Record("SetFaceRepresentative " + RectText(rect) + " " + std::to_string(int(representative)));
  faceId = g_script.editedId;
  return g_script.edit;
}

bool FaceEmbedImage::Commit(int faceId, int groups) {
  Record("Commit " + std::to_string(faceId) + " " + std::to_string(groups));
  return g_script.commit;
}

bool FaceEmbedImage::Commit() {
  Record("Commit");
  return g_script.commit;
}

}  // namespace VX_FACE_NS
}  // namespace face
