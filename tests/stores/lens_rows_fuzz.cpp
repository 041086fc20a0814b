// libFuzzer target: a lens-profile database the plug-in's object made (three
// profiles of two makers, one with two shots), its rows mutated as the
// input says (RowMutations.h), then every read of the object on it: the
// makers, each maker's lens names, the profile names, the profiles that
// bracket a shot, and a merge of it into a fresh database of other profiles
// and of such a database into it.
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "RowMutations.h"
#include "modules/lens/plugin/include/CameraLensProfile.h"

namespace {

template <size_t N>
void Set(WCHAR (&field)[N], const std::wstring& text) {
  std::wcsncpy(field, text.c_str(), N - 1);
  field[N - 1] = 0;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The most entries a list is filled with: a count past it is taken as the
// answer alone.
constexpr int kMostEntries = 4096;

tagLensProfile Profile(const wchar_t* id, const wchar_t* maker, const wchar_t* lens, double focal, double fnumber) {
  tagLensProfile p;
  Set(p.wstrProfileID, id);
  Set(p.wstrProfileName, std::wstring(L"Profile ") + id);
  Set(p.wstrLensMake, maker);
  Set(p.wstrLensName, lens);
  Set(p.wstrLensFriendlyName, lens);
  Set(p.wstrCameraMake, maker);
  Set(p.wstrCameraModel, L"Body");
  p.nLensID = 7;
  p.dFocalLength = focal;
  p.dFNumber = fnumber;
  p.dFocusDistance = 1;
  p.dDistortParam1 = 0.01;
  p.dCARedParam1 = 1.001;
  return p;
}

// A database the object makes, as bytes: the one the input mutates, or
// another of profiles it does not hold, for the merges.
std::string Made(const char* name, const std::vector<tagLensProfile>& profiles) {
  const std::string path = storerows::Folder("lens-rows-fuzz") + "/" + name;
  CCameraLensProfile object;
  const std::wstring wide = Wide(path);
  if (object.CreateLensProfileDB(wide.c_str()) != S_OK) std::abort();
  object.BeginTransaction(wide.c_str());
  for (const tagLensProfile& p : profiles) object.AddLensProfile(wide.c_str(), p);
  object.EndTransaction(wide.c_str());
  object.CloseLensProfileDB(wide.c_str());
  return storerows::ReadWhole(path);
}

const std::string& Seed() {
  static const std::string seed =
      Made("seed.db", {Profile(L"A1", L"Maker", L"Wide 24", 24, 2.8), Profile(L"A1", L"Maker", L"Wide 24", 24, 8),
                       Profile(L"B2", L"Maker", L"Tele 200", 200, 4), Profile(L"C3", L"Other", L"Zoom", 35, 5.6)});
  return seed;
}

const std::string& OtherSeed() {
  static const std::string seed =
      Made("other.db", {Profile(L"D4", L"Maker", L"Macro 60", 60, 2.8), Profile(L"E5", L"Third", L"Fish", 8, 3.5)});
  return seed;
}

void ReadAll(CCameraLensProfile& object, const std::wstring& path) {
  if (object.OpenLensProfileDB(path.c_str()) != S_OK) return;
  int count = 0;
  std::vector<std::wstring> makers;
  if (object.QueryLensMakersCount(count) == S_OK && count > 0 && count <= kMostEntries) {
    std::vector<tagLensMakers> list(static_cast<size_t>(count));
    int filled = count;
    if (object.QueryLensMakers(filled, list.data()) == S_OK)
      for (int i = 0; i < filled && i < count && i < 8; ++i) makers.emplace_back(list[i].wstrLensMake);
  }
  for (const std::wstring& maker : makers) {
    tagLensNamesQueryParam param;
    Set(param.wstrLensMake, maker);
    int names = 0;
    if (object.QueryLensNamesCount(param, names) != S_OK || names <= 0 || names > kMostEntries) continue;
    std::vector<tagLensNames> list(static_cast<size_t>(names));
    int filled = names;
    object.QueryLensNames(param, filled, list.data());
  }
  std::vector<std::wstring> ids;
  for (const wchar_t* maker : {L"", L"Maker"}) {
    tagLensProfileNameQueryParam param;
    Set(param.wstrLensMake, maker);
    int profiles = 0;
    if (object.QueryLensProfileNamesCount(param, profiles) != S_OK || profiles <= 0 || profiles > kMostEntries) continue;
    std::vector<tagLensProfileNames> list(static_cast<size_t>(profiles));
    int filled = profiles;
    if (object.QueryLensProfileNames(param, filled, list.data()) == S_OK)
      for (int i = 0; i < filled && i < profiles && ids.size() < 4; ++i) ids.emplace_back(list[i].wstrProfileID);
  }
  ids.emplace_back(L"");
  for (const std::wstring& id : ids) {
    for (double focal : {24.0, 100.0}) {
      tagLensProfileQueryParam param;
      Set(param.wstrDBPath, path);
      Set(param.wstrProfileID, id);
      param.dFocalLength = focal;
      param.dFNumber = 4;
      param.dFocusDistance = 1;
      tagLensProfile first, second;
      object.QueryLensProfile(param, first, second);
    }
  }
  object.CloseLensProfileDB(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string& folder = storerows::Folder("lens-rows-fuzz");
  const std::string mutated = folder + "/mutated.db", fresh = folder + "/fresh.db";
  storerows::WriteWhole(mutated, Seed());
  storerows::Input in(data, size);
  storerows::MutateRows(mutated, in);
  CCameraLensProfile object;
  ReadAll(object, Wide(mutated));
  // Both ways of a merge with a database of other profiles: the mutated
  // file as the source and as the target.
  storerows::WriteWhole(fresh, OtherSeed());
  object.MergeLensProfileDB(Wide(mutated).c_str(), Wide(fresh).c_str());
  ReadAll(object, Wide(fresh));
  storerows::WriteWhole(fresh, OtherSeed());
  object.MergeLensProfileDB(Wide(fresh).c_str(), Wide(mutated).c_str());
  ReadAll(object, Wide(mutated));
  return 0;
}
