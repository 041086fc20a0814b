// Test helpers: where the staged application tree is, temporary copies of it,
// and child processes with their exit status and output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A test whose pictures are sized for what it measures (a quality figure,
// a memory limit crossed) rather than for its threads leaves the
// thread-sanitizer pass, where it took minutes: other tests of its program
// run the same threads on smaller pictures, and the other passes check its
// result. The first statement of such a test.
#if defined(__SANITIZE_THREAD__)
#define VX_SKIP_UNDER_TSAN() GTEST_SKIP() << "sized for its result, not its threads"
#else
#define VX_SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace vxtest {

// The staged `app/Contents` folder of the build under test.
std::string AppDir();

// A folder made for one test and removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Copies one file (keeping its mode bits) or a whole tree, making parents.
void CopyFile(const std::string& from, const std::string& to);
void CopyTree(const std::string& from, const std::string& to);
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Rewrites a file over and over on a thread of its own, as another program
// saving it does (opened with truncation, then written): `whole`, then cut
// to nothing, then its first half, until destroyed. The file is left whole.
class FileRewriter {
 public:
  FileRewriter(std::string path, std::string whole);
  ~FileRewriter();
  FileRewriter(const FileRewriter&) = delete;
  FileRewriter& operator=(const FileRewriter&) = delete;
  // Rewrites done so far.
  int64_t rounds() const { return rounds_.load(); }

 private:
  std::string path_;
  std::string whole_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> rounds_{0};
  std::thread thread_;
};

struct ProcessResult {
  int exitStatus = -1;  // 0 to 255, or -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `program` with `argv` (argv[0] included) in `cwd`, with the current
// environment plus `env`, and waits at most `timeoutSeconds` before killing it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& cwd,
                         const std::map<std::string, std::string>& env = {},
                         int timeoutSeconds = 60);

// The names a shared object exports (nm -D --defined-only), with nm's
// status and output for the failure message.
struct DynamicExports {
  int exitStatus = -1;
  std::set<std::string> names;
  std::string out;
  std::string err;
};
DynamicExports DefinedDynamicSymbols(const std::string& path);

// Runs `body` in a forked copy of this process whose resident memory may
// grow by at most `memoryBytes` and which may use `cpuSeconds` of processor
// time; past either bound the child is ended. `value` is what `body`
// returned, `peakGrowth` how far the child's resident memory rose above
// where it started.
struct BoundedResult {
  bool finished = false;  // body returned within the bounds
  int64_t value = 0;
  int64_t peakGrowth = 0;
  int signal = 0;
};
// How long a test waits for work it started on another thread to reach a
// point, where an unloaded optimised build gets there well within `base`:
// `base` times the slowdown of the sanitizer the program was built with
// (about 10 under the thread sanitizer, 3 under the address sanitizer) and
// times the machine's load per processor it may use, when above 1 (read
// when asked). A wait for progress never fails for want of time on a busy
// machine; a real hang still ends, at the latest by CTest's timeout.
std::chrono::milliseconds Patience(std::chrono::milliseconds base);

// A memory bound for RunBounded: `bytes` in a plain build, several times it
// under the address sanitizer, whose guard zones and quarantine of freed
// blocks make the same work hold several times the memory.
int64_t MemoryBound(int64_t bytes);
BoundedResult RunBounded(const std::function<int64_t()>& body, int64_t memoryBytes,
                         int cpuSeconds);

// Runs `body` on a new thread whose affinity mask is the first `processors`
// processors this thread may use, as if the process had been started under
// taskset with them; what it reads of the mask and the threads it starts
// see only those. False, and `body` not run, when fewer are usable or the
// mask cannot be set.
bool RunPinned(int processors, const std::function<void()>& body);

// An Xvfb server of the caller's own: it picks a free display and names it
// once it takes connections, so tests running side by side never share one.
struct XvfbServer {
  int pid = -1;
  std::string display;  // ":N"; empty when no server started
};
// `screen` as Xvfb takes it ("64x64x24"). Waits 10 s at most.
XvfbServer StartXvfb(const std::string& screen);
void StopXvfb(XvfbServer& server);

}  // namespace vxtest
