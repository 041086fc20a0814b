#include "FakeFaceEmbed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace fakeembed {

namespace {

// One region as kept: edges relative to the size written with.
struct StoredRegion {
  double left = 0, top = 0, right = 0, bottom = 0;
  int32_t tagType = FE_TAG_NONE;
  std::string name;
  int32_t faceIndex = 0;
  int32_t pose = 1, neighbor = 10, importance = 1, representative = 0;
  bool hasAlt = false;
  double altLeft = 0, altTop = 0, altRight = 0, altBottom = 0;
};

struct Store {
  std::mutex lock;
  std::map<std::string, std::vector<StoredRegion>> regions;
  std::vector<std::string> log;
  Controls controls;
  int live = 0;
};

Store& TheStore() {
  static Store store;
  return store;
}

void Log(const std::string& operation, const char* path = nullptr) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.log.push_back(path ? operation + " " + path : operation);
}

bool ValidSize(int width, int height) { return width > 0 && height > 0; }

int ToPixels(double relative, int size) { return int(std::lround(relative * size)); }

void CopyName(char (&to)[256], const std::string& name) {
  const size_t n = std::min(name.size(), sizeof(to) - 1);
  std::memcpy(to, name.data(), n);
  to[n] = '\0';
}

StoredRegion Keep(const FE_Face& face, int width, int height) {
  StoredRegion r;
  r.left = double(face.left) / width;
  r.top = double(face.top) / height;
  r.right = double(face.right) / width;
  r.bottom = double(face.bottom) / height;
  r.tagType = face.tagType;
  r.name.assign(face.name, strnlen(face.name, sizeof(face.name)));
  r.faceIndex = face.faceIndex;
  return r;
}

StoredRegion KeepEx(const FE_FaceEx& face, int width, int height, int altWidth, int altHeight) {
  StoredRegion r = Keep(face, width, height);
  r.pose = face.pose;
  r.neighbor = face.neighbor;
  r.importance = face.importance;
  r.representative = face.representative;
  if (ValidSize(altWidth, altHeight)) {
    r.hasAlt = true;
    r.altLeft = double(face.altLeft) / altWidth;
    r.altTop = double(face.altTop) / altHeight;
    r.altRight = double(face.altRight) / altWidth;
    r.altBottom = double(face.altBottom) / altHeight;
  }
  return r;
}

void Give(const StoredRegion& r, FE_Face& face, int width, int height) {
  face.left = ToPixels(r.left, width);
  face.top = ToPixels(r.top, height);
  face.right = ToPixels(r.right, width);
  face.bottom = ToPixels(r.bottom, height);
  face.tagType = r.tagType;
  CopyName(face.name, r.name);
}

void GiveEx(const StoredRegion& r, FE_FaceEx& face, int width, int height, int altWidth, int altHeight) {
  Give(r, face, width, height);
  face.faceIndex = r.faceIndex;
  face.pose = r.pose;
  face.neighbor = r.neighbor;
  face.importance = r.importance;
  face.representative = r.representative;
  if (r.hasAlt && ValidSize(altWidth, altHeight)) {
    face.altLeft = ToPixels(r.altLeft, altWidth);
    face.altTop = ToPixels(r.altTop, altHeight);
    face.altRight = ToPixels(r.altRight, altWidth);
    face.altBottom = ToPixels(r.altBottom, altHeight);
  }
}

bool SameRect(const StoredRegion& r, const FE_Rect& rect, int width, int height) {
  return ToPixels(r.left, width) == rect.left && ToPixels(r.top, height) == rect.top &&
         ToPixels(r.right, width) == rect.right && ToPixels(r.bottom, height) == rect.bottom;
}

class FakeObject final : public IFaceEmbed, public IFaceEmbedEx {
 public:
  FakeObject() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.live;
  }
  ~FakeObject() override {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    --s.live;
  }

  HRESULT QueryInterface(const VxInterfaceId& iid, void** ppInterface) override {
    Log("QueryInterface");
    if (ppInterface == nullptr) return E_FAIL;
    *ppInterface = nullptr;
    if (!IsEqualInterfaceId(iid, IID_FACEEMBED_EX) || Controls_().refuseExView) return E_FAIL;
    *ppInterface = static_cast<IFaceEmbedEx*>(this);
    return S_OK;
  }

  HRESULT Initialize() override {
    Log("Initialize");
    if (initialized_) return 1;
    initialized_ = true;
    return S_OK;
  }
  HRESULT UnInitialize() override {
    Log("UnInitialize");
    initialized_ = false;
    return S_OK;
  }

  HRESULT QueryEmbedFaceCount(const char* path, int& count, int width, int height) override {
    Log("QueryEmbedFaceCount", path);
    count = 0;
    std::vector<StoredRegion> list;
    if (!Load(path, width, height, list)) return E_FAIL;
    count = int(list.size());
    return S_OK;
  }
  HRESULT QueryEmbedFaces(const char* path, FE_Face* faces, int capacity, int width, int height) override {
    Log("QueryEmbedFaces", path);
    std::vector<StoredRegion> list;
    if (!Load(path, width, height, list) || (faces == nullptr && capacity > 0)) return E_FAIL;
    for (int i = 0; i < capacity && size_t(i) < list.size(); ++i) Give(list[size_t(i)], faces[i], width, height);
    return S_OK;
  }
  HRESULT QueryEmbedFacesEx(const char* path, FE_FaceEx* faces, int capacity, int width, int height,
                            int altWidth, int altHeight) override {
    Log("QueryEmbedFacesEx", path);
    std::vector<StoredRegion> list;
    if (!Load(path, width, height, list) || (faces == nullptr && capacity > 0)) return E_FAIL;
    for (int i = 0; i < capacity && size_t(i) < list.size(); ++i)
      GiveEx(list[size_t(i)], faces[i], width, height, altWidth, altHeight);
    return S_OK;
  }
  HRESULT QueryEmbedFaceExInfo(const char* path, FE_FaceEx& face, const FE_Rect& rect, int width,
                               int height) override {
    Log("QueryEmbedFaceExInfo", path);
    std::vector<StoredRegion> list;
    if (!Load(path, width, height, list)) return E_FAIL;
    for (const StoredRegion& r : list) {
      if (!SameRect(r, rect, width, height)) continue;
      GiveEx(r, face, width, height, 0, 0);
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT NewFaceInfo(const char* path, const FE_Face* faces, int count, int width, int height) override {
    Log("NewFaceInfo", path);
    if (!CanWrite(path, width, height) || count < 0 || (faces == nullptr && count > 0)) return E_FAIL;
    std::vector<StoredRegion> list;
    for (int i = 0; i < count; ++i) list.push_back(Keep(faces[i], width, height));
    return Save(path, std::move(list));
  }
  HRESULT NewFaceInfoEx(const char* path, const FE_FaceEx* faces, int count, int width, int height, int altWidth,
                        int altHeight) override {
    Log("NewFaceInfoEx", path);
    if (!CanWrite(path, width, height) || count < 0 || (faces == nullptr && count > 0)) return E_FAIL;
    std::vector<StoredRegion> list;
    for (int i = 0; i < count; ++i) list.push_back(KeepEx(faces[i], width, height, altWidth, altHeight));
    return Save(path, std::move(list));
  }
  HRESULT AddFace(const char* path, const FE_Face& face, int width, int height) override {
    Log("AddFace", path);
    std::vector<StoredRegion> list;
    if (!CanWrite(path, width, height) || !Load(path, width, height, list)) return E_FAIL;
    int32_t next = 0;
    for (const StoredRegion& r : list) next = std::max(next, r.faceIndex + 1);
    StoredRegion added = Keep(face, width, height);
    added.faceIndex = next;
    list.push_back(added);
    return Save(path, std::move(list));
  }
  HRESULT RemoveFace(const char* path, const FE_Rect& rect, int width, int height) override {
    Log("RemoveFace", path);
    return Edit(path, rect, width, height, [&](std::vector<StoredRegion>& list, size_t i) {
      list.erase(list.begin() + long(i));
    });
  }
  HRESULT SetFaceName(const char* path, const FE_Rect& rect, const char* name, int width, int height) override {
    Log("SetFaceName", path);
    const std::string text = name ? std::string(name, strnlen(name, 254)) : std::string();
    return Edit(path, rect, width, height, [&](std::vector<StoredRegion>& list, size_t i) {
      list[i].tagType = FE_TAG_PERSON;
      list[i].name = text;
    });
  }
  HRESULT SetFaceAsOthers(const char* path, const FE_Rect& rect, int width, int height) override {
    Log("SetFaceAsOthers", path);
    return SetTag(path, rect, width, height, FE_TAG_OTHERS);
  }
  HRESULT SetFaceAsNotFace(const char* path, const FE_Rect& rect, int width, int height) override {
    Log("SetFaceAsNotFace", path);
    return SetTag(path, rect, width, height, FE_TAG_NOT_A_FACE);
  }
  HRESULT SetFaceRect(const char* path, const FE_Rect& oldRect, const FE_Rect& newRect, int width,
                      int height) override {
    Log("SetFaceRect", path);
    return Edit(path, oldRect, width, height, [&](std::vector<StoredRegion>& list, size_t i) {
      list[i].left = double(newRect.left) / width;
      list[i].top = double(newRect.top) / height;
      list[i].right = double(newRect.right) / width;
      list[i].bottom = double(newRect.bottom) / height;
    });
  }
  HRESULT SetFaceRepresentative(const char* path, const FE_Rect& rect, bool representative, int width,
                                int height) override {
    Log("SetFaceRepresentative", path);
    return Edit(path, rect, width, height,
                [&](std::vector<StoredRegion>& list, size_t i) { list[i].representative = representative ? 1 : 0; });
  }
  HRESULT RemoveFaceName(const char* path, const FE_Rect& rect, int width, int height) override {
    Log("RemoveFaceName", path);
    return SetTag(path, rect, width, height, FE_TAG_NONE);
  }

 private:
  static Controls Controls_() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.controls;
  }
  bool Load(const char* path, int width, int height, std::vector<StoredRegion>& list) const {
    if (!initialized_ || path == nullptr || !ValidSize(width, height)) return false;
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.regions.find(path);
    if (it == s.regions.end()) return false;
    list = it->second;
    // A region's id is its place in the list, as the plug-in reads it.
    for (size_t i = 0; i < list.size(); ++i) list[i].faceIndex = int32_t(i);
    return true;
  }
  bool CanWrite(const char* path, int width, int height) const {
    return initialized_ && path != nullptr && ValidSize(width, height) && !Controls_().failWrites;
  }
  static HRESULT Save(const char* path, std::vector<StoredRegion> list) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    s.regions[path] = std::move(list);
    return S_OK;
  }
  template <class Change>
  HRESULT Edit(const char* path, const FE_Rect& rect, int width, int height, Change change) {
    std::vector<StoredRegion> list;
    if (!CanWrite(path, width, height) || !Load(path, width, height, list)) return E_FAIL;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!SameRect(list[i], rect, width, height)) continue;
      change(list, i);
      return Save(path, std::move(list));
    }
    return E_FAIL;
  }
  HRESULT SetTag(const char* path, const FE_Rect& rect, int width, int height, int32_t type) {
    return Edit(path, rect, width, height, [&](std::vector<StoredRegion>& list, size_t i) {
      list[i].tagType = type;
      list[i].name.clear();
    });
  }

  bool initialized_ = false;
};

}  // namespace

HRESULT CreateObject(const VxInterfaceId* iid, void** ppObject) {
  Log("CreateFaceEmbedObject");
  if (ppObject == nullptr) return E_FAIL;
  *ppObject = nullptr;
  if (iid == nullptr || !IsEqualInterfaceId(*iid, IID_FACEEMBED)) return E_FAIL;
  FakeObject* object = new (std::nothrow) FakeObject;
  if (object == nullptr) return E_FAIL;
  *ppObject = static_cast<IFaceEmbed*>(object);
  return S_OK;
}

HRESULT ReleaseObject(IFaceEmbed** ppObject) {
  Log("ReleaseFaceEmbedObject");
  if (ppObject == nullptr || *ppObject == nullptr) return S_OK;
  delete *ppObject;
  *ppObject = nullptr;
  return S_OK;
}

void SetControls(const Controls& controls) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.controls = controls;
}

void Reset() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.regions.clear();
  s.log.clear();
  s.controls = Controls{};
}

std::vector<std::string> CallLog() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.log;
}

int CallCount(const std::string& operation) {
  int n = 0;
  for (const std::string& line : CallLog()) {
    if (line == operation || line.rfind(operation + " ", 0) == 0) ++n;
  }
  return n;
}

int LiveObjects() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.live;
}

void PlantRegions(const std::string& path, const std::vector<FE_FaceEx>& regions, int width, int height,
                  int altWidth, int altHeight) {
  std::vector<StoredRegion> list;
  for (const FE_FaceEx& region : regions) list.push_back(KeepEx(region, width, height, altWidth, altHeight));
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.regions[path] = std::move(list);
}

bool HasRegionList(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.regions.count(path) != 0;
}

}  // namespace fakeembed
