// The lens plug-in's writes under a disk that fails: one write or one sync
// failing at every point of each write operation in turn. Whatever fails,
// an operation that answers S_OK has its write in the file, and a create
// that fails leaves no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FailingVfs.h"
#include "LensTestKit.h"

namespace {

using namespace lenstest;

class LensFailures : public StagedPlugin {
 public:
  std::wstring Path(const std::string& name) { return Wide(dir / name); }
  void Close(const std::wstring& path) { lens->CloseLensProfileDB(path.c_str()); }
  std::vector<std::string> Ids(const std::wstring& path) {
    return Query(path, "SELECT ProfileID FROM LensProfile ORDER BY ProfileID");
  }

  FailingVfs vfs;
};

// One write operation: what it works on (made with nothing failing), the
// operation itself, and whether its write is in the files, read once every
// database of the run is closed. `tag` names the run's own files.
struct Operation {
  const char* name;
  void (*make)(LensFailures& t, const std::string& tag);
  HRESULT (*run)(LensFailures& t, const std::string& tag);
  bool (*stored)(LensFailures& t, const std::string& tag, HRESULT hr);
};

const Operation kOperations[] = {
    {"CreateLensProfileDB", [](LensFailures&, const std::string&) {},
     [](LensFailures& t, const std::string& tag) {
       const HRESULT hr = t.lens->CreateLensProfileDB(t.Path(tag + ".db").c_str());
       t.Close(t.Path(tag + ".db"));
       return hr;
     },
     [](LensFailures& t, const std::string& tag, HRESULT hr) {
       const std::wstring path = t.Path(tag + ".db");
       // A create that failed takes back the file it made.
       if (hr != S_OK) return access((t.dir / (tag + ".db")).c_str(), F_OK) != 0;
       return Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name") ==
                  std::vector<std::string>{"LensProfile", "VariableTable"} &&
              Query(path, "SELECT Value FROM VariableTable WHERE Name = 'Version'") ==
                  std::vector<std::string>{"1.0"};
     }},
    {"DeleteLensProfiles",
     [](LensFailures& t, const std::string& tag) {
       t.Database(tag + ".db", {Profile(L"A", L"Acme", 50, 2.8), Profile(L"B", L"Acme", 35, 2)});
     },
     [](LensFailures& t, const std::string& tag) {
       tagDeleteProfileParam param;
       Set(param.wstrDBPath, t.Path(tag + ".db"));
       Set(param.wstrProfileID, L"A");
       const HRESULT hr = t.lens->DeleteLensProfiles(param);
       t.Close(t.Path(tag + ".db"));
       return hr;
     },
     [](LensFailures& t, const std::string& tag, HRESULT hr) {
       return hr != S_OK || t.Ids(t.Path(tag + ".db")) == std::vector<std::string>{"B"};
     }},
    {"MergeLensProfileDB",
     [](LensFailures& t, const std::string& tag) {
       t.Close(t.Database(tag + "-source.db", {Profile(L"S1", L"Acme", 50, 2.8), Profile(L"S2", L"Acme", 35, 2)}));
       t.Close(t.Database(tag + "-target.db", {Profile(L"T", L"Other", 1, 1)}));
     },
     [](LensFailures& t, const std::string& tag) {
       const HRESULT hr =
           t.lens->MergeLensProfileDB(t.Path(tag + "-source.db").c_str(), t.Path(tag + "-target.db").c_str());
       t.Close(t.Path(tag + "-source.db"));
       t.Close(t.Path(tag + "-target.db"));
       return hr;
     },
     [](LensFailures& t, const std::string& tag, HRESULT hr) {
       return hr != S_OK || t.Ids(t.Path(tag + "-target.db")) == std::vector<std::string>{"S1", "S2", "T"};
     }},
};

TEST_F(LensFailures, NoWriteOperationAnswersSuccessForAWriteNotInTheFile) {
  for (const Operation& op : kOperations) {
    for (FailingVfs::Kind kind : {FailingVfs::kWrite, FailingVfs::kSync}) {
      const char* kindName = kind == FailingVfs::kWrite ? "write" : "sync";
      int refused = 0;
      for (int n = 1;; ++n) {
        const std::string tag = std::string(op.name) + "-" + kindName + std::to_string(n);
        op.make(*this, tag);
        vfs.Arm(kind, n);
        const HRESULT hr = op.run(*this, tag);
        const bool met = vfs.Failed();
        vfs.Arm(kind, 0);
        EXPECT_TRUE(op.stored(*this, tag, hr)) << op.name << " with " << kindName << " " << n << " failing answered "
                                               << std::hex << hr;
        if (hr != S_OK) ++refused;
        if (!met) {
          // Past the operation's last call: nothing failed.
          EXPECT_EQ(hr, S_OK) << op.name;
          break;
        }
        ASSERT_LT(n, 200) << op.name << ": more calls than any operation makes";
      }
      EXPECT_GT(refused, 0) << op.name << ": no failing " << kindName << " was answered";
    }
  }
}

}  // namespace
