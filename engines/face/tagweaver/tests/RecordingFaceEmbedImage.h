// A build of FaceEmbedImage that touches no file: each call is logged
// ("Setup path w h aw ah", "Load", "AddFace", "Commit 2 8", "Commit", ...)
// and answers as the script says, so the tag writer object's sequences can
// be checked step by step.
#pragma once

#include <string>
#include <vector>

namespace recordembed {

struct Script {
  bool initialize = true;  // the toolkit starts
  bool setup = true;
  bool load = true;
  int loadedFaces = 3;  // faces a Load gives (ids 0, 1, ...)
  bool edit = true;     // the matching edits find a face
  int editedId = 1;     // the id they report
  int removedId = 1;    // RemoveFace's answer
  int addedId = 3;      // AddFace's and AddFaceEx's answer
  bool commit = true;
  std::string throwAt;  // the step (first word of its line) that throws
};

void SetScript(const Script& script);
std::vector<std::string> Log();
void ClearLog();
// Toolkit starts less shut-downs.
int ToolkitUsers();

}  // namespace recordembed
