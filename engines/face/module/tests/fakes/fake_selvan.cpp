// A stand-in for the face engine, staged as Kernel/Orlin/Selvan.so in the
// tests' private trees. It records every call the module makes (name and
// arguments, one line each) and keeps the callbacks it is given; the tests
// read the record through FakeSelvan_Log and make the engine call back
// through the other FakeSelvan_ exports, from threads of its own as the
// engine does. Built in variants: FAKE_SELVAN_FAIL_NOTIFY fails
// SetCallbackNotify, FAKE_SELVAN_FAIL_DB fails InitDataBase, and a build
// without the SV_CreateObject export.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingFaceRecog.h"

namespace fake_selvan {

// Implements the engine's exports and its IFaceRecog object with scripted answers in place of real
// face work. SV_CreateObject makes a FakeEngine and remembers the latest one in g_engine; the host
// then stores its callbacks, some in that object and the image ones in globals. The forwarding
// operations go through Answer, which logs a line, may block and picks the result code, while
// Value supplies int outputs. Tests script these through FakeSelvan_SetResult,
// FakeSelvan_SetValues and FakeSelvan_Block, and use other exports to run the stored callbacks on
// separate threads. g_logLock guards the log and also the live array count.
std::mutex g_logLock;
std::string g_log;
std::string g_logCopy;  // what FakeSelvan_Log last handed out

// One append per call under the lock, so lines from the host's threads and the engine's own
// threads never mix. The mutex is not recursive: code that already holds g_logLock must not call
// this.
void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log += line + "\n";
}

// The same pointer gives the same text each time, so a context logged by one call can be matched
// with the one logged by another.
std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// The host's extended image callbacks and their context.
void* g_imageContext = nullptr;
// Both callbacks live outside the engine object because the exports that set them take no object.
// Releasing the engine or calling FakeSelvan_Reset leaves them in place.
SV_FuncRequestImageSizeExType g_sizeCallback = nullptr;
SV_FuncRequestImageBufferExType g_bufferCallback = nullptr;

// The scripted answers of the forwarding operations: a result code per
// operation (0 unless set; from its `skip`+1-th call on), the int outputs
// per operation (counts, flags, ids; 0 when not set; for QueryPersonName
// the length it reports) and a text for QueryPersonName. An operation named in g_block waits (at most 10 s) until
// FakeSelvan_Unblock is called, and records whether it was.
struct Scripted {
  HRESULT result = S_OK;
  // Calls that still answer S_OK before `result` applies. With skip 2 the first two calls succeed,
  // and the third and all later ones give the result.
  int skip = 0;
  int calls = 0;
};
// The scripted answers are read and written without a lock, so a test sets them while no other
// thread is inside an operation that looks them up.
std::map<std::string, Scripted> g_results;
std::map<std::string, std::vector<int>> g_values;
std::string g_personName;
std::string g_block;
std::mutex g_blockLock;
std::condition_variable g_blockChanged;
bool g_unblocked = false;
int g_liveStrings = 0;  // arrays from CreateSVStrings not yet released

// Logs first, so the call is on record while it is still blocked and also when it is scripted to
// fail. The result is looked up after the wait, so a code scripted before the unblock is the one
// returned. With no argument text the line is the bare operation name.
HRESULT Answer(const std::string& op, const std::string& args = "") {
  Log(args.empty() ? op : op + " " + args);
  if (op == g_block) {
    // The flag is tested before sleeping, so an unblock that came first is not lost, and the wait
    // ends after five seconds even if none comes. The outcome gets a second line, "released" or
    // "timed out".
    std::unique_lock<std::mutex> lock(g_blockLock);
    const bool released =
        g_blockChanged.wait_for(lock, std::chrono::seconds(5), [] { return g_unblocked; });
    Log(op + (released ? " released" : " timed out"));
  }
  auto it = g_results.find(op);
  // Calls are counted only while an entry exists, so `skip` counts from the moment the result was
  // scripted and not from the start of the test.
  if (it == g_results.end()) return S_OK;
  return it->second.calls++ < it->second.skip ? S_OK : it->second.result;
}

// A missing operation or an index past the scripted list gives 0. With GetStatus scripted as 4, 5
// the five status fields become 4, 5, 0, 0, 0.
int Value(const std::string& op, size_t index = 0) {
  auto it = g_values.find(op);
  return it != g_values.end() && index < it->second.size() ? it->second[index] : 0;
}

// Joins the ids with commas, so 7, 8, 9 becomes "7,8,9". A null array or a count below 1 gives an
// empty text.
std::string Ids(const int* ids, int count) {
  std::string text;
  for (int i = 0; ids && i < count; ++i) text += (i ? "," : "") + std::to_string(ids[i]);
  return text;
}

// The object the module drives. Outputs taken from Value are written before the result code is
// chosen, so an operation scripted to fail can still leave a number behind; a caller has to go by
// the code. The array fetches, in contrast, fill nothing when the code is negative.
class FakeEngine : public facerecording::RecordingFaceRecog {
 public:
  FakeEngine() : facerecording::RecordingFaceRecog(destroyed_) {}
  // The progress thread uses this object's members, so it must have ended before they are
  // destroyed; destroying a std::thread that is still joinable would also end the process.
  ~FakeEngine() override { StopProgress(); }

  HRESULT InitDataBase(const char* folder) override {
    // A null folder is spelled out because a std::string cannot be built from a null pointer. The
    // line is written before the variants part, so the failing build records the call as well.
    Log(std::string("InitDataBase ") + (folder ? folder : "(null)"));
#ifdef FAKE_SELVAN_FAIL_DB
    return E_FAIL;
#else
    return S_OK;
#endif
  }
  HRESULT SetCallbackContext(void* context) override {
    Log("SetCallbackContext " + Hex(context));
    // Handed back only with notifications. Progress packs, face-info requests and the image
    // callbacks each have a context of their own.
    notifyContext = context;
    return S_OK;
  }
  HRESULT SetAnalyzeProgressContext(void* context) override {
    Log("SetAnalyzeProgressContext " + Hex(context));
    progressContext = context;
    return S_OK;
  }
  HRESULT SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType callback) override {
    Log("SetUpdateAnalyzeProgressCallback");
    progress = callback;
    return S_OK;
  }
  HRESULT SetCallbackToGetFaceInfo(void* context, SV_FuncGetFaceInfoType get, SV_FuncFreeFaceInfoType release) override {
    Log("SetCallbackToGetFaceInfo " + Hex(context));
    // The context and both functions arrive in one call, so FakeSelvan_GetFaceInfos checks only
    // the getter before it uses the pair.
    faceContext = context;
    getFaces = get;
    freeFaces = release;
    return S_OK;
  }
  HRESULT SetCallbackNotify(FR_FuncNotifyType callback) override {
    Log("SetCallbackNotify");
#ifdef FAKE_SELVAN_FAIL_NOTIFY
    (void)callback;
    // The callback is not kept in this variant, so FakeSelvan_Notify finds none and answers 0.
    return E_FAIL;
#else
    notify = callback;
    return S_OK;
#endif
  }
  HRESULT GetPhotoSize(const char* path, int& width, int& height) override {
    Log(std::string("GetPhotoSize ") + path);
    auto it = sizes.find(path);
    // Only paths given to SetPhotoSize before are known. For others the width and height stay as
    // the caller preset them.
    if (it == sizes.end()) return E_FAIL;
    width = it->second.first;
    height = it->second.second;
    return S_OK;
  }
  HRESULT SetPhotoSize(const char* path, int width, int height) override {
    Log(std::string("SetPhotoSize ") + path + " " + std::to_string(width) + " " + std::to_string(height));
    // Refused after the log line and before the map changes, so an earlier size for the path
    // survives. Only the width is tested.
    if (width < 0) return E_FAIL;  // the scripted refusal
    sizes[path] = {width, height};
    return S_OK;
  }


  // The forwarding operations, scripted.
  HRESULT SetEmbedDataAccessMode(const FR_EmbedDataAccessMode& m) override {
    // The mode is kept only when the scripted code is not negative, so a refused set leaves the
    // next GetEmbedDataAccessMode answering the earlier mode.
    const HRESULT hr = Answer("SetEmbedDataAccessMode", std::to_string(m.is_read) + " " + std::to_string(m.is_write));
    if (hr >= 0) mode = m;
    return hr;
  }
  HRESULT GetEmbedDataAccessMode(FR_EmbedDataAccessMode& m) override {
    const HRESULT hr = Answer("GetEmbedDataAccessMode");
    if (hr >= 0) m = mode;
    return hr;
  }
  HRESULT SetReDetectFace(bool v) override { return Answer("SetReDetectFace", std::to_string(v)); }
  // The scripted int converts to bool, so any value other than 0 reads as true.
  HRESULT GetReDetectFace(bool& v) override { v = Value("GetReDetectFace"); return Answer("GetReDetectFace"); }
  HRESULT SetGroupMaxFaceCnt(int v) override { return Answer("SetGroupMaxFaceCnt", std::to_string(v)); }
  HRESULT GetGroupMaxFaceCnt(int& v) override { v = Value("GetGroupMaxFaceCnt"); return Answer("GetGroupMaxFaceCnt"); }
  HRESULT SetCallbackImageSize(int v) override { return Answer("SetCallbackImageSize", std::to_string(v)); }
  HRESULT AddToAnalyze(const FR_AnalysisFile& f) override {
    // strnlen stops at the size of the field, so a path that fills it without a terminator is not
    // read past its end.
    return Answer("AddToAnalyze", std::string(f.path, strnlen(f.path, sizeof f.path)) + " " + std::to_string(f.is_callback));
  }
  HRESULT StartAnalyze() override { return Answer("StartAnalyze"); }
  HRESULT GetAnalyzeProgress(int& v) override { v = Value("GetAnalyzeProgress"); return Answer("GetAnalyzeProgress"); }
  HRESULT AbortAnalyze() override { return Answer("AbortAnalyze"); }
  HRESULT GetAnalyzeCount(int& v) override { v = Value("GetAnalyzeCount"); return Answer("GetAnalyzeCount"); }
  HRESULT ClearAnalyzeList() override { return Answer("ClearAnalyzeList"); }
  HRESULT SetAnalyzePriority(int v) override { return Answer("SetAnalyzePriority", std::to_string(v)); }
  HRESULT GetAnalyzePriority(int& v) override { v = Value("GetAnalyzePriority"); return Answer("GetAnalyzePriority"); }
  HRESULT IsRunning(bool& v) override { v = Value("IsRunning"); return Answer("IsRunning"); }
  HRESULT CreateSVStrings(SV_String** strings, int count) override {
    // Answer runs before the pointer test and before the lock below: a call with a null pointer is
    // still logged, and logging under g_logLock would deadlock.
    const HRESULT hr = Answer("CreateSVStrings", std::to_string(count));
    if (!strings) return E_FAIL;
    if (hr < 0) return hr;
    *strings = new SV_String[count > 0 ? count : 1];
    // Counted only once the array exists. A count of 0 still makes an array of one, which has to
    // be released like any other.
    std::lock_guard<std::mutex> guard(g_logLock);
    ++g_liveStrings;
    return hr;
  }
  HRESULT ReleaseSVStrings(SV_String** strings) override {
    Log("ReleaseSVStrings");
    // An array already given back has a null pointer here, so a second release through the same
    // pointer fails and does not lower the live count again.
    if (!strings || !*strings) return E_FAIL;
    delete[] *strings;
    *strings = nullptr;
    std::lock_guard<std::mutex> guard(g_logLock);
    --g_liveStrings;
    return S_OK;
  }
  HRESULT AddPerson(const char* name, int& id) override { id = Value("AddPerson"); return Answer("AddPerson", name); }
  HRESULT DeletePerson(int id) override { return Answer("DeletePerson", std::to_string(id)); }
  HRESULT RenamePerson(int id, const char* name) override {
    return Answer("RenamePerson", std::to_string(id) + " " + name);
  }
  HRESULT IsFolderExist(const char* f, bool& v) override { v = Value("IsFolderExist"); return Answer("IsFolderExist", f); }
  HRESULT IsPhotoExist(const char* p, bool& v) override { v = Value("IsPhotoExist"); return Answer("IsPhotoExist", p); }
  HRESULT RenamePhotoPath(const char* n, const char* o) override {
    return Answer("RenamePhotoPath", std::string(n) + " " + o);
  }
  static std::string Strings(const SV_String* s, int count) {
    std::string text;
    // Each string is logged as the length the caller claimed and then its text, such as
    // "1:a,2:bc", so a length that disagrees with its text shows in the record.
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(s[i].length) + ":" + s[i].text;
    return text;
  }
  HRESULT RemovePhotos(const SV_String* s, int count) override { return Answer("RemovePhotos", Strings(s, count)); }
  HRESULT RemoveFolders(const SV_String* s, int count) override { return Answer("RemoveFolders", Strings(s, count)); }
  HRESULT QueryPhotoID(const char* p, int& v) override { v = Value("QueryPhotoID"); return Answer("QueryPhotoID", p); }
  HRESULT GetStatus(FR_Status& st) override {
    st = {Value("GetStatus", 0), Value("GetStatus", 1), Value("GetStatus", 2), Value("GetStatus", 3), Value("GetStatus", 4)};
    return Answer("GetStatus");
  }
  HRESULT SetReceiveGroupParam(const FR_GroupRecvParam& p) override {
    // Logs the type and then the folder name. As with the access mode, a refused record is not
    // kept, and GetReceiveGroupParam goes on giving the earlier one.
    const HRESULT hr = Answer("SetReceiveGroupParam", std::to_string(p.type) + " " + p.szFolderName);
    if (hr >= 0) group = p;
    return hr;
  }
  HRESULT GetReceiveGroupParam(FR_GroupRecvParam& p) override {
    const HRESULT hr = Answer("GetReceiveGroupParam");
    if (hr >= 0) p = group;
    return hr;
  }
  HRESULT QueryFaceCnt(const char* p, int& v) override { v = Value("QueryFaceCnt"); return Answer("QueryFaceCnt", p); }
  // Face i of a fetch: id 10 + i, the path "/photos/<i>\u00e9.jpg", tagged
  // to person 3, rectangle (i, 2, 3, 4).
  static void Face(FR_FaceInfo& f, int i) {
    f.id = 10 + i;
    // The accented letter takes two bytes in UTF-8, so "/photos/0é.jpg" is 14 characters but 15
    // bytes. A host that confuses the two lengths cuts the path or reads too far.
    std::snprintf(f.szFilePath, sizeof f.szFilePath, "/photos/%d\xc3\xa9.jpg", i);
    f.tag_type = 1;
    f.person_id = 3;
    f.org_rect = {i, 2, 3, 4};
  }
  HRESULT QueryFaces(const char* p, FR_FaceInfo* faces) override {
    const HRESULT hr = Answer("QueryFaces", p);
    // The loop bound is read again from the script, not taken from the caller, and the path plays
    // no part. The caller must have sized the array by QueryFaceCnt, and the scripted count must
    // not grow between the two calls.
    for (int i = 0; hr >= 0 && i < Value("QueryFaceCnt"); ++i) Face(faces[i], i);
    return hr;
  }
  HRESULT QueryAllFaceCnt(int& v) override { v = Value("QueryAllFaceCnt"); return Answer("QueryAllFaceCnt"); }
  HRESULT QueryAllFaces(FR_FaceInfo* faces) override {
    const HRESULT hr = Answer("QueryAllFaces");
    for (int i = 0; hr >= 0 && i < Value("QueryAllFaceCnt"); ++i) Face(faces[i], i);
    return hr;
  }
  HRESULT QueryFaceInfo(int id, FR_FaceInfo& f) override {
    const HRESULT hr = Answer("QueryFaceInfo", std::to_string(id));
    // Filled in whatever the result code is. Asking for 42 gives id 42 with the rest of face 0:
    // person 3 and the rectangle (0, 2, 3, 4).
    Face(f, 0);
    f.id = id;
    return hr;
  }
  HRESULT QueryPersonCnt(int& v) override { v = Value("QueryPersonCnt"); return Answer("QueryPersonCnt"); }
  // Id fetches write `count` entries, where count is what their count
  // operation answered: 100, 101, ...
  static void Fill(int* ids, int count) {
    // Nothing here knows the size of the array, so the caller must have made room for the whole
    // count. A count of 3 writes 100, 101, 102; a count of 0 writes nothing.
    for (int i = 0; i < count; ++i) ids[i] = 100 + i;
  }
  HRESULT QueryPersonIDs(int* ids) override {
    const HRESULT hr = Answer("QueryPersonIDs");
    if (hr >= 0) Fill(ids, Value("QueryPersonCnt"));
    return hr;
  }
  HRESULT QueryPersonID(const char* n, int& v) override { v = Value("QueryPersonID"); return Answer("QueryPersonID", n); }
  HRESULT QueryPersonName(int id, SV_String* name) override {
    const HRESULT hr = Answer("QueryPersonName", std::to_string(id));
    if (hr >= 0 && name) {
      // Without a scripted name, id 7 gives "Person 7".
      const std::string text = g_personName.empty() ? "Person " + std::to_string(id) : g_personName;
      // The string must own its text as an array made with new[], or hold null, since the old text
      // is freed before the new one takes its place.
      delete[] name->text;
      name->text = new char[text.size() + 1];
      std::memcpy(name->text, text.c_str(), text.size() + 1);
      // A scripted length stands in for an engine whose length and text
      // disagree.
      name->length = g_values.count("QueryPersonName") ? Value("QueryPersonName") : static_cast<int32_t>(text.size());
    }
    return hr;
  }
  HRESULT QueryPhotoCnt(int& v) override { v = Value("QueryPhotoCnt"); return Answer("QueryPhotoCnt"); }
  HRESULT QueryPhotos(SV_String* photos) override {
    const HRESULT hr = Answer("QueryPhotos");
    for (int i = 0; hr >= 0 && i < Value("QueryPhotoCnt"); ++i) {
      // For i = 0 this is "/photos/p0.jpg", and the length stored below is 14, without the
      // terminator.
      const std::string text = "/photos/p" + std::to_string(i) + ".jpg";
      delete[] photos[i].text;
      photos[i].text = new char[text.size() + 1];
      std::memcpy(photos[i].text, text.c_str(), text.size() + 1);
      photos[i].length = static_cast<int32_t>(text.size());
    }
    return hr;
  }
  HRESULT QueryGroupCnt(int& v) override { v = Value("QueryGroupCnt"); return Answer("QueryGroupCnt"); }
  // Group i: id 20 + i, confidence 1, type 2, guesses of persons 1 to 5
  // with scores 90 down to 86; the log line names the preset first guess.
  HRESULT QueryGroups(FR_GroupInfo* groups) override {
    // The first group is read before any count is looked at, so the caller must pass at least one
    // initialised element even when QueryGroupCnt answers 0.
    const HRESULT hr = Answer("QueryGroups", "preset " + std::to_string(groups[0].guess[0].person_id));
    for (int i = 0; hr >= 0 && i < Value("QueryGroupCnt"); ++i) {
      groups[i].id = 20 + i;
      groups[i].conf = FR_Conf_Medium;
      groups[i].type = FR_UnImportant;
      // For k = 0 to 4 this gives person 1 with score 90, then 2 with 89, down to 5 with 86.
      for (int k = 0; k < 5; ++k) groups[i].guess[k] = {k + 1, 90 - k, 1};
    }
    return hr;
  }
  HRESULT QueryGroupFaceCnt(int g, int& v) override {
    // The scripted count is the same for every group id; the id only appears in the log. The fetch
    // below likewise gives each group the ids from 100 up.
    v = Value("QueryGroupFaceCnt");
    return Answer("QueryGroupFaceCnt", std::to_string(g));
  }
  HRESULT QueryGroupFaceIDs(int g, int* ids) override {
    const HRESULT hr = Answer("QueryGroupFaceIDs", std::to_string(g));
    if (hr >= 0) Fill(ids, Value("QueryGroupFaceCnt"));
    return hr;
  }
  HRESULT QueryPersonFaceCnt(int p, int& v) override {
    v = Value("QueryPersonFaceCnt");
    return Answer("QueryPersonFaceCnt", std::to_string(p));
  }
  HRESULT QueryPersonFaceIDs(int p, int* ids) override {
    const HRESULT hr = Answer("QueryPersonFaceIDs", std::to_string(p));
    if (hr >= 0) Fill(ids, Value("QueryPersonFaceCnt"));
    return hr;
  }
  HRESULT AddGroupToPerson(int g, int p) override {
    return Answer("AddGroupToPerson", std::to_string(g) + " " + std::to_string(p));
  }
  HRESULT AddFacesToPerson(const int* ids, int n, int p) override {
    // Faces 7 and 8 for person 3 log as "AddFacesToPerson 7,8 3".
    return Answer("AddFacesToPerson", Ids(ids, n) + " " + std::to_string(p));
  }
  HRESULT AddOneFaceToPerson(int f, int p) override {
    return Answer("AddOneFaceToPerson", std::to_string(f) + " " + std::to_string(p));
  }
  HRESULT AddGroupToNewPerson(int g, const char* name, int& id) override {
    // The new person's id comes from the script alone, and no person is stored; a later
    // QueryPersonIDs does not show it.
    id = Value("AddGroupToNewPerson");
    return Answer("AddGroupToNewPerson", std::to_string(g) + " " + name);
  }
  HRESULT AddFacesToNewPerson(const int* ids, int n, const char* name, int& id) override {
    id = Value("AddFacesToNewPerson");
    return Answer("AddFacesToNewPerson", Ids(ids, n) + " " + name);
  }
  HRESULT AddOneFaceToNewPerson(int f, const char* name, int& id) override {
    id = Value("AddOneFaceToNewPerson");
    return Answer("AddOneFaceToNewPerson", std::to_string(f) + " " + name);
  }
  HRESULT AddGroupToOthers(int g) override { return Answer("AddGroupToOthers", std::to_string(g)); }
  HRESULT AddFacesToOthers(const int* ids, int n) override { return Answer("AddFacesToOthers", Ids(ids, n)); }
  HRESULT AddOneFaceToOthers(int f) override { return Answer("AddOneFaceToOthers", std::to_string(f)); }
  HRESULT AddGroupToNotAFace(int g) override { return Answer("AddGroupToNotAFace", std::to_string(g)); }
  HRESULT AddFacesToNotAFace(const int* ids, int n) override { return Answer("AddFacesToNotAFace", Ids(ids, n)); }
  HRESULT AddNewFaceToPerson(const char* p, const SV_Rect& r, int person, int& id) override {
    id = Value("AddNewFaceToPerson");
    // The order in the log is path, person, then left, top, right and bottom, although the
    // rectangle comes before the person in the call.
    return Answer("AddNewFaceToPerson", std::string(p) + " " + std::to_string(person) + " " + std::to_string(r.left) +
                                            "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                                            std::to_string(r.bottom));
  }
  HRESULT AddFacesToNotPerson(const int* ids, int n, int p) override {
    return Answer("AddFacesToNotPerson", Ids(ids, n) + " " + std::to_string(p));
  }
  HRESULT RemoveOnePersonFacesTaggedInfo(const int* ids, int n) override {
    return Answer("RemoveOnePersonFacesTaggedInfo", Ids(ids, n));
  }
  HRESULT RemoveAllTaggedInfo() override { return Answer("RemoveAllTaggedInfo"); }
  HRESULT RemoveFaces(const int* ids, int n) override { return Answer("RemoveFaces", Ids(ids, n)); }
  HRESULT SetFaceRect(int f, const SV_Rect& r) override {
    return Answer("SetFaceRect", std::to_string(f) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                     std::to_string(r.right) + "," + std::to_string(r.bottom));
  }
  HRESULT SetSearchOption(FR_SearchOption o) override {
    // The three flags are written without separators, then the threshold: flags 1, 0, 1 with
    // threshold 50 log as "101 50".
    return Answer("SetSearchOption", std::to_string(o.bSortByDate) + std::to_string(o.bSortByScore) +
                                         std::to_string(o.bSortByPersonCnt) + " " + std::to_string(o.nThreshold));
  }
  HRESULT AddSearchPerson(int p) override { return Answer("AddSearchPerson", std::to_string(p)); }
  // The same scripted value decides how many items RetrieveSearchResult writes, so one setting
  // serves both the count and the fetch.
  HRESULT SearchPerson(int& v) override { v = Value("SearchPerson"); return Answer("SearchPerson"); }
  // Item i: kind i % 2, "/photos/s<i>.jpg", 2020-05-(i + 1), (1, 2, 3, 4);
  // the log line names the preset date of the first item.
  HRESULT RetrieveSearchResult(FR_SearchItem* items) override {
    const FR_Date& d = items[0].photo_time;
    // The text is built before the loop overwrites the items, so it shows the date the caller had
    // put in. As with groups, the first item must exist even when there are no results.
    const HRESULT hr = Answer("RetrieveSearchResult", "preset " + std::to_string(d.nYear) + " " +
                                                          std::to_string(d.nMonth) + " " + std::to_string(d.nDay));
    for (int i = 0; hr >= 0 && i < Value("SearchPerson"); ++i) {
      items[i].type = i % 2;
      std::snprintf(items[i].szPhoto, sizeof items[i].szPhoto, "/photos/s%d.jpg", i);
      items[i].photo_time = {2020, 5, i + 1};
      items[i].roi_rect = {1, 2, 3, 4};
    }
    return hr;
  }
  // Each group's guesses: person id x 10 + k, score k, tag type 1.
  HRESULT GuessGroups(FR_GroupInfo* groups, int n) override {
    // Lists what the caller passed in as id:type, such as "20:2,21:2". A null array gives no text,
    // and the line is then the bare operation name.
    std::string text;
    for (int i = 0; groups && i < n; ++i)
      text += (i ? "," : "") + std::to_string(groups[i].id) + ":" + std::to_string(groups[i].type);
    const HRESULT hr = Answer("GuessGroups", text);
    // The guesses follow from the group's id, so each group gets its own: group 20 gets persons
    // 200 to 204 with scores 0 to 4.
    for (int i = 0; hr >= 0 && groups && i < n; ++i)
      for (int k = 0; k < 5; ++k) groups[i].guess[k] = {groups[i].id * 10 + k, k, 1};
    return hr;
  }
  HRESULT GuessFace(int f, FR_GuessItem& g) override {
    // The same guess for any face, also when the call is scripted to fail.
    g = {5, 77, 1};
    return Answer("GuessFace", std::to_string(f));
  }
  HRESULT SetBatchGroupCnt(int a, int b) override {
    return Answer("SetBatchGroupCnt", std::to_string(a) + " " + std::to_string(b));
  }
  HRESULT GetBatchGroupCnt(int& a, int& b) override {
    // Two outputs share one scripted list: the first value goes to the first count, the second to
    // the other, and a list of one leaves the other at 0.
    a = Value("GetBatchGroupCnt", 0);
    b = Value("GetBatchGroupCnt", 1);
    return Answer("GetBatchGroupCnt");
  }
  // The flag is true whatever is scripted; only the result code can be varied by a test.
  HRESULT BatchGuess(bool& v) override { v = true; return Answer("BatchGuess"); }
  HRESULT StartFindPersonGroups(int p, int o) override {
    return Answer("StartFindPersonGroups", std::to_string(p) + " " + std::to_string(o));
  }
  HRESULT GetFindPersonGroupsProgress(int& v) override {
    v = Value("GetFindPersonGroupsProgress");
    return Answer("GetFindPersonGroupsProgress");
  }
  HRESULT AbortFindPersonGroups() override { return Answer("AbortFindPersonGroups"); }
  HRESULT Undo() override { return Answer("Undo"); }
  HRESULT Redo() override { return Answer("Redo"); }
  HRESULT CanUndo(bool& v) override { v = Value("CanUndo"); return Answer("CanUndo"); }
  HRESULT CanRedo(bool& v) override { v = Value("CanRedo"); return Answer("CanRedo"); }
  HRESULT QuerySyncQueueSize(int& v) override { v = Value("QuerySyncQueueSize"); return Answer("QuerySyncQueueSize"); }
  HRESULT PopUpSyncQueue() override { return Answer("PopUpSyncQueue"); }
  HRESULT ExportDatabase(const char* p, const int* ids, int n) override {
    // The ids are logged as they arrive, so an item that OrlinAgent::ExportDatabase could not
    // convert shows up as 0, as in "7,0,9".
    return Answer("ExportDatabase", std::string(p) + " " + Ids(ids, n));
  }

  // The last accepted access mode and group record. FakeSelvan_Reset puts both back to their
  // default state.
  FR_EmbedDataAccessMode mode;
  FR_GroupRecvParam group;

  // A thread that delivers progress packs until the object is destroyed;
  // returns once the first pack was delivered.
  void StartProgress() {
    // Taken before the thread starts and released only by the wait below, so the new thread cannot
    // deliver before this method is ready to see it. Must not be called while an earlier thread is
    // still joinable, since assigning over it ends the process.
    std::unique_lock<std::mutex> lock(progressLock);
    stop = false;
    delivered = 0;
    progressThread = std::thread([this] {
      // Two rows of stride 12 need exactly these 24 bytes. The pixels, the id and the rectangle
      // live on this thread's stack, so the packs' pointers end with the thread.
      unsigned char pixels[24] = {};
      SV_ImageData image{2, 2, 12, 3, {}, pixels};
      int id = 1;
      SV_Rect rect{0, 0, 1, 1};
      for (;;) {
        {
          // The lock covers only the test of the flag. A stop that arrives after it takes effect
          // on the next round, so one more pack may still be delivered.
          std::lock_guard<std::mutex> guard(progressLock);
          if (stop) break;
        }
        FR_AnalysisPack pack;
        pack.szFilePath = "/photos/loop.jpg";
        pack.nFaceCnt = 1;
        pack.pFaceIDs = &id;
        pack.pFaceRects = &rect;
        pack.imgSrc = &image;
        pack.imgTN = &image;
        // Called without progressLock, so a callback that takes long does not keep StopProgress
        // from setting the flag.
        if (progress) progress(progressContext, pack);
        std::lock_guard<std::mutex> guard(progressLock);
        // Counts rounds, whether or not a callback was set, so StartProgress returns even when the
        // host registered none.
        ++delivered;
        progressChanged.notify_all();
      }
    });
    progressChanged.wait(lock, [this] { return delivered > 0; });
  }
  void StopProgress() {
    {
      // The inner block gives the lock back before the join; held any longer, it would keep the
      // thread from reading the flag and the join would never return.
      std::lock_guard<std::mutex> guard(progressLock);
      stop = true;
    }
    // False when no thread was started, which lets the destructor call this in any case. The join
    // waits for a callback in progress, so the caller must not hold a lock that callback needs.
    if (progressThread.joinable()) progressThread.join();
  }

  void* notifyContext = nullptr;
  void* progressContext = nullptr;
  void* faceContext = nullptr;
  FR_FuncNotifyType notify = nullptr;
  FR_FuncUpdateAnalyzeProgressType progress = nullptr;
  SV_FuncGetFaceInfoType getFaces = nullptr;
  SV_FuncFreeFaceInfoType freeFaces = nullptr;
  std::map<std::string, std::pair<int, int>> sizes;

 private:
  int destroyed_ = 0;
  std::mutex progressLock;
  std::condition_variable progressChanged;
  std::thread progressThread;
  bool stop = false;
  int delivered = 0;
};

// The engine made last, not owned through this pointer. The FakeSelvan_ exports that need an
// engine act on this one alone and answer 0 or -1 while it is null.
FakeEngine* g_engine = nullptr;

// Runs `work` on a thread of the engine's and waits for it.
template <class Work>
void OnEngineThread(Work work) {
  // Joining before the return is what lets callers capture locals by reference. It also means the
  // caller must not hold a lock the callback needs, or both would wait forever.
  std::thread thread(work);
  thread.join();
}

// Runs when the library is really unloaded or the process ends, so the line does not appear while
// another dlopen reference still keeps it loaded.
__attribute__((destructor)) void Unloaded() { std::fprintf(stderr, "[FakeSelvan] unloaded\n"); }

}  // namespace fake_selvan

using namespace fake_selvan;

extern "C" {

// The output is set to null before the class is checked, so a refused identifier leaves no stale
// pointer. On success the caller gets a new object each time and has to give it back through
// SV_ReleaseObject.
__attribute__((visibility("default"))) HRESULT SV_CreateObject(const VxInterfaceId* clsid, void** object) {
  Log("SV_CreateObject");
  if (!object) return E_FAIL;
  *object = nullptr;
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  g_engine = new FakeEngine();
  *object = static_cast<IFaceRecog*>(g_engine);
  return S_OK;
}

// A null output pointer counts as nothing to do and succeeds, even with a wrong class. A pointer
// to null also succeeds, but only after the class check. Deleting the object ends its progress
// thread first.
__attribute__((visibility("default"))) HRESULT SV_ReleaseObject(const VxInterfaceId* clsid, void** object) {
  Log(std::string("SV_ReleaseObject ") + (object && *object ? "object" : "null"));
  if (!object) return S_OK;
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  if (*object) {
    delete static_cast<IFaceRecog*>(*object);
    if (*object == static_cast<IFaceRecog*>(g_engine)) g_engine = nullptr;
  }
  return S_OK;
}

// Separate from the engine object's SetCallbackContext: this context goes to the size and pixel
// callbacks, that one to notifications, so the host has to set both.
__attribute__((visibility("default"))) HRESULT SV_SetCallbackContext(void* context) {
  Log("SV_SetCallbackContext " + Hex(context));
  g_imageContext = context;
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageBufferCallbackEx(SV_FuncRequestImageBufferExType callback) {
  Log("SV_SetRequestImageBufferCallbackEx");
  g_bufferCallback = callback;
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageSizeCallbackEx(SV_FuncRequestImageSizeExType callback) {
  Log("SV_SetRequestImageSizeCallbackEx");
  g_sizeCallback = callback;
  return S_OK;
}

// The record of calls so far, one line each; valid until the next call.
__attribute__((visibility("default"))) const char* FakeSelvan_Log() {
  std::lock_guard<std::mutex> guard(g_logLock);
  // Handing out a copy keeps the returned text unchanged while other threads go on adding to
  // g_log.
  g_logCopy = g_log;
  return g_logCopy.c_str();
}

// The notification `command`, with the context given (null when `nullContext`).
__attribute__((visibility("default"))) int FakeSelvan_Notify(int command, int nullContext) {
  // An answer of 0 means no notification was sent, either for want of an engine or because none of
  // its callbacks was accepted.
  if (!g_engine || !g_engine->notify) return 0;
  FR_NotifyCommand record;
  record.nCommand = command;
  void* context = nullContext ? nullptr : g_engine->notifyContext;
  OnEngineThread([&] { g_engine->notify(context, record); });
  return 1;
}

// One progress pack from an engine thread: `faces` faces with ids and
// rectangles from the arrays, the source image and the thumbnail (null
// when its width is 0) over the given rows.
__attribute__((visibility("default"))) int FakeSelvan_Progress(const char* path, int completed, int orientation, int faces,
                                                              int* ids, SV_Rect* rects, int srcWidth, int srcHeight,
                                                              int srcStride, unsigned char* srcRows, int tnWidth,
                                                              int tnHeight, int tnStride, unsigned char* tnRows) {
  if (!g_engine || !g_engine->progress) return 0;
  // The pack only points at these two locals, which stay alive because OnEngineThread returns
  // after the callback has ended.
  SV_ImageData src{srcWidth, srcHeight, srcStride, 3, {}, srcRows};
  SV_ImageData tn{tnWidth, tnHeight, tnStride, 3, {}, tnRows};
  FR_AnalysisPack pack;
  pack.szFilePath = path;
  pack.nCompletePhotoCnt = completed;
  pack.nOrientation = orientation;
  pack.nFaceCnt = faces;
  // With no faces the arrays are null even if the test passed some, so the host's handling of a
  // pack without arrays is reached.
  pack.pFaceIDs = faces ? ids : nullptr;
  pack.pFaceRects = faces ? rects : nullptr;
  pack.imgSrc = srcWidth ? &src : nullptr;
  pack.imgTN = tnWidth ? &tn : nullptr;
  OnEngineThread([&] { g_engine->progress(g_engine->progressContext, pack); });
  return 1;
}

// Starts the thread that delivers progress packs until release.
__attribute__((visibility("default"))) int FakeSelvan_StartProgress() {
  if (!g_engine) return 0;
  g_engine->StartProgress();
  return 1;
}

// The size request from an engine thread; `size` holds the engine's width
// and height before and after.
__attribute__((visibility("default"))) int FakeSelvan_RequestSize(const char* path, uint32_t* size) {
  // -1 tells a missing callback apart from whatever the callback itself answered.
  if (!g_sizeCallback) return -1;
  int result = 0;
  // The first element is the width, the second the height; the callback gets their addresses, so
  // it can read the engine's values and replace them in place.
  OnEngineThread([&] { result = g_sizeCallback(g_imageContext, path, &size[0], &size[1]); });
  return result;
}

// The pixel request from an engine thread into `buffer` (stride x height
// bytes, as the caller made it).
__attribute__((visibility("default"))) int FakeSelvan_RequestImage(const char* path, unsigned char* buffer, uint32_t width,
                                                                  uint32_t height, uint32_t stride) {
  if (!g_bufferCallback) return -1;
  int result = 0;
  OnEngineThread([&] { result = g_bufferCallback(g_imageContext, path, buffer, width, height, stride); });
  return result;
}

// Two pixel requests for one path from two engine threads at once; each
// callable waits (in the script) until both requests are in progress.
__attribute__((visibility("default"))) int FakeSelvan_RequestImageTwice(const char* path, unsigned char* first,
                                                                       unsigned char* second, uint32_t width,
                                                                       uint32_t height, uint32_t stride) {
  if (!g_bufferCallback) return -1;
  int results[2] = {0, 0};
  // Started directly and not through OnEngineThread, which would wait for the first request to end
  // before starting the second; callables that wait for each other would then never finish.
  std::thread a([&] { results[0] = g_bufferCallback(g_imageContext, path, first, width, height, stride); });
  std::thread b([&] { results[1] = g_bufferCallback(g_imageContext, path, second, width, height, stride); });
  a.join();
  b.join();
  // Packs both answers into one number when each is 0 or 1: 3 when both succeeded, 1 for only the
  // first, 2 for only the second.
  return results[0] + 2 * results[1];
}

// The face-info request from an engine thread, then the release of what it
// handed out. `out` receives "result count" and one line
// "name|left,top,right,bottom|tag|length" a face.
__attribute__((visibility("default"))) int FakeSelvan_GetFaceInfos(const char* path, char* out, int size) {
  if (!g_engine || !g_engine->getFaces) return -1;
  std::string text;
  OnEngineThread([&] {
    // Null pointers and a count of -1 show whether the callback wrote its outputs: a refusal that
    // touched nothing reads "0 -1", without the word "arrays".
    SV_Rect* rects = nullptr;
    SV_String* names = nullptr;
    FR_TagType* types = nullptr;
    int count = -1;
    const int result = g_engine->getFaces(g_engine->faceContext, path, &rects, &names, &types, count);
    text = std::to_string(result) + " " + std::to_string(count) + (rects || names || types ? " arrays" : "") + "\n";
    // Faces are listed only when the callback answered nonzero and gave all three arrays. A face
    // named Ann at (1, 2, 3, 4) with tag 1 reads "Ann|1,2,3,4|1|3".
    for (int i = 0; result && rects && names && types && i < count; ++i) {
      const SV_Rect& r = rects[i];
      text += std::string(names[i].text) + "|" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
              std::to_string(r.right) + "," + std::to_string(r.bottom) + "|" + std::to_string(types[i]) + "|" +
              std::to_string(names[i].length) + "\n";
    }
    // Called after a refusal too, so the host's release function must cope with null arrays. It
    // runs on the same thread as the request, after the text has been copied out.
    g_engine->freeFaces(g_engine->faceContext, &rects, &names, &types, count);
  });
  // Cuts the text to the caller's buffer and still ends it with a terminator, so a small buffer
  // loses the last faces.
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}

// Scripts an operation's result code from its (skip + 1)-th call on.
__attribute__((visibility("default"))) void FakeSelvan_SetResult(const char* op, int result, int skip) {
  // Replaces any earlier entry and sets its call count back to 0, so the same operation can be
  // scripted again in the middle of a test.
  g_results[op] = {result, skip, 0};
}

// Scripts an operation's int outputs.
__attribute__((visibility("default"))) void FakeSelvan_SetValues(const char* op, const int* values, int count) {
  // The new list replaces the old one whole; indexes beyond it read as 0 again. An empty list
  // still makes an entry, and QueryPersonName then reports a length of 0.
  g_values[op].assign(values, values + count);
}

// The name QueryPersonName gives (empty: "Person <id>").
__attribute__((visibility("default"))) void FakeSelvan_SetPersonName(const char* name) { g_personName = name; }

// Forgets every scripted answer and the call record.
__attribute__((visibility("default"))) void FakeSelvan_Reset() {
  // Photo sizes, callbacks, a blocked operation's name and the live array count are not touched
  // here.
  g_results.clear();
  g_values.clear();
  g_personName.clear();
  if (g_engine) {
    g_engine->group = FR_GroupRecvParam{};
    g_engine->mode = FR_EmbedDataAccessMode{};
  }
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.clear();
}

// Makes the operation `op` wait for FakeSelvan_Unblock.
__attribute__((visibility("default"))) void FakeSelvan_Block(const char* op) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  g_block = op;
  // Clears an earlier unblock, which would otherwise let the named operation through at once.
  g_unblocked = false;
}

// The flag stays set, so later calls of the operation pass without waiting, yet still log
// "released", until FakeSelvan_Block is called again.
__attribute__((visibility("default"))) void FakeSelvan_Unblock() {
  std::lock_guard<std::mutex> lock(g_blockLock);
  g_unblocked = true;
  g_blockChanged.notify_all();
}

// The string arrays made and not yet given back.
__attribute__((visibility("default"))) int FakeSelvan_LiveStrings() {
  std::lock_guard<std::mutex> guard(g_logLock);
  // Counts arrays, not the strings in them; 0 means every successful CreateSVStrings was matched
  // by a release.
  return g_liveStrings;
}

}  // extern "C"
