/*
 * Gives native tests their surroundings: files and folders, child processes, and bounds on memory,
 * time and processors. RunProcess and StartXvfb replace the forked copy with another program,
 * while RunBounded goes on running the test's own code in it. The code in a child leaves by exec
 * or _exit, so the parent's exit handlers do not run a second time there. Results come back
 * through scratch files or a pipe, whose end of file also tells the parent of a child that ended
 * early.
 */
#include "TestHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace vxtest {

namespace {

// VX_TEST_PROCESS_LOCALE set: the program takes the locale its environment
// names before any test runs, as a desktop front end does at its start
// (GTK's setlocale(LC_ALL, "")). The decimal-comma runs of the tests that
// read or write numbers as text (cmake/CommaLocale.cmake) set it; a locale
// that cannot be had, or has no decimal comma, ends the program rather
// than passing its tests under the "C" locale.
bool TakeProcessLocale() {
  const char* wanted = std::getenv("VX_TEST_PROCESS_LOCALE");
  // Set but empty counts as not set.
  if (!wanted || !*wanted) return false;
  const char* got = std::setlocale(LC_ALL, "");
  if (!got || std::localeconv()->decimal_point[0] != ',') {
    std::fprintf(stderr, "VX_TEST_PROCESS_LOCALE: no decimal-comma locale (LC_ALL=%s, LOCPATH=%s)\n",
                 std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "", std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
    std::abort();
  }
  return true;
}

}  // namespace

// Named so that a program whose tests call nothing else of the harness can
// still be linked with it (cmake/CommaLocale.cmake).
extern "C" const bool vx_test_process_locale = TakeProcessLocale();

FileRewriter::FileRewriter(std::string path, std::string whole)
    : path_(std::move(path)), whole_(std::move(whole)) {
  // The file exists whole, parents included, before the thread starts, so a reader never finds it
  // missing.
  WriteFile(path_, whole_);
  thread_ = std::thread([this] {
    const auto write = [this](size_t size) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return;
      // A write may take fewer bytes than asked, so the rest is offered again from where it
      // stopped.
      for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, whole_.data() + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      ::close(fd);
    };
    while (!stop_.load()) {
      write(whole_.size());
      // Size 0 skips the write loop: the truncating open alone empties the file.
      write(0);
      write(whole_.size() / 2);
      rounds_.fetch_add(1);
    }
    // The stop flag is read only between rounds, and a round ends on the half file; this last
    // write makes it whole again.
    write(whole_.size());
  });
}

FileRewriter::~FileRewriter() {
  stop_.store(true);
  thread_.join();
}

std::string AppDir() {
  const char* env = std::getenv("VX_APP_DIR");
  return env && *env ? env : VX_DEFAULT_APP_DIR;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vxtest-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Links in the temporary folder's path are resolved, so path() compares equal to what a program
  // reports as its working directory.
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void CopyTree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

std::string Drain(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& cwd, const std::map<std::string, std::string>& env,
                         int timeoutSeconds) {
  // Output goes to files, not pipes: a child that writes a lot never blocks on a full pipe while
  // the parent only waits. The folder goes when this function returns, after both files are read.
  TempDir scratch;
  const std::string outPath = scratch / "out", errPath = scratch / "err";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    // 126 tells of a failed preparation and 127 of a failed exec, though a program may also exit
    // with either itself.
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv searches no PATH, so `program` has to be a path; a relative one is taken from `cwd`,
    // already entered.
    execv(program.c_str(), args.data());
    _exit(127);
  }
  ProcessResult result;
  int status = 0;
  const time_t deadline = time(nullptr) + timeoutSeconds;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child; its status then gives SIGKILL as the signal, and exitStatus
      // stays -1.
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  int fd = open(outPath.c_str(), O_RDONLY);
  if (fd >= 0) { result.out = Drain(fd); close(fd); }
  fd = open(errPath.c_str(), O_RDONLY);
  if (fd >= 0) { result.err = Drain(fd); close(fd); }
  return result;
}

DynamicExports DefinedDynamicSymbols(const std::string& path) {
  const ProcessResult r = RunProcess("/usr/bin/nm", {"nm", "-D", "--defined-only", path}, "/");
  DynamicExports exports;
  exports.exitStatus = r.exitStatus;
  exports.out = r.out;
  exports.err = r.err;
  // Each line is read as three fields: "0000000000001139 T run" adds "run".
  std::istringstream lines(r.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) exports.names.insert(name);
  return exports;
}


namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when absent.
int64_t StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // With the colon the whole field name has to match. For "VmRSS:  2048 kB" atoll skips the
  // blanks, stops at the unit and gives 2048, returned as 2097152.
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  return 0;
}

// The factor Patience applies now.
double PatienceFactor() {
#if defined(__SANITIZE_THREAD__)
  double factor = 10.0;
#elif defined(__SANITIZE_ADDRESS__)
  double factor = 3.0;
#else
  double factor = 1.0;
#endif
  cpu_set_t usable;
  CPU_ZERO(&usable);
  int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
  if (processors <= 0) processors = static_cast<int>(std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)));
  double load = 0.0;
  // With 4 usable processors and a load of 8, a plain build's factor becomes 2 and the thread
  // sanitizer's 20; a load of 3 changes nothing.
  if (getloadavg(&load, 1) == 1 && load > processors) factor *= load / processors;
  return factor;
}

}  // namespace

std::chrono::milliseconds Patience(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(base.count()) * PatienceFactor()));
}

int64_t MemoryBound(int64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  return bytes * 4;
#else
  return bytes;
#endif
}

BoundedResult RunBounded(const std::function<int64_t()>& body, int64_t memoryBytes,
                         int cpuSeconds) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    // Peak resident size counts from here: "5" resets it to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t start = StatusBytes("VmRSS");
    // The processor time counts from the fork, and passing it ends the child by a signal, which
    // the parent reports.
    rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
    setrlimit(RLIMIT_CPU, &cpu);
    // The bound is on resident memory, watched, not on address space: a
    // refused allocation would hide the attempt from the test (libraries
    // often tolerate one), and the address sanitizer reserves far more
    // address space than it uses.
    std::thread([start, memoryBytes] {
      for (;;) {
        // _exit ends the whole child from this thread, even while `body` is busy. Status 3 means
        // the memory bound, 4 an exception from `body`, 5 a report not written; each leaves
        // `finished` false.
        if (StatusBytes("VmRSS") - start > memoryBytes) _exit(3);
        usleep(2000);
      }
    }).detach();
    int64_t report[2] = {0, 0};
    try {
      report[0] = body();
    } catch (...) {
      _exit(4);
    }
    // The kernel's high-water mark also holds a peak that fell between two looks of the watching
    // thread.
    report[1] = StatusBytes("VmHWM") - start;
    if (write(fds[1], report, sizeof report) != ssize_t(sizeof report)) _exit(5);
    _exit(0);
  }
  // With the parent's writing end closed, the read below returns at end of file when the child
  // dies without a report; value and peakGrowth are then 0.
  close(fds[1]);
  int64_t report[2] = {0, 0};
  const bool got = read(fds[0], report, sizeof report) == ssize_t(sizeof report);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  BoundedResult result;
  result.finished = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.value = report[0];
  result.peakGrowth = report[1];
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

bool RunPinned(int processors, const std::function<void()>& body) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (processors < 1 || sched_getaffinity(0, sizeof(usable), &usable) != 0 || CPU_COUNT(&usable) < processors)
    return false;
  cpu_set_t some;
  CPU_ZERO(&some);
  // Takes the lowest usable processors: from a mask of 2, 3 and 6, asking for two keeps 2 and 3.
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < processors; ++cpu)
    if (CPU_ISSET(cpu, &usable)) CPU_SET(cpu, &some), ++kept;
  bool pinned = false;
  // The mask is the thread's own: this thread and the process's others keep
  // theirs.
  std::thread narrowed([&] {
    pinned = sched_setaffinity(0, sizeof(some), &some) == 0;
    if (pinned) body();
  });
  narrowed.join();
  return pinned;
}

XvfbServer StartXvfb(const std::string& screen) {
  XvfbServer server;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return server;
  // The server's end, made before the fork (the child only execs).
  const int out = fcntl(fds[1], F_DUPFD, 3);
  const std::string fd = std::to_string(out);
  const pid_t pid = out < 0 ? -1 : fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
           screen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Both writing ends are closed here, so a server that exits before naming its display ends the
  // read loop at once instead of after the poll's timeout.
  if (out >= 0) close(out);
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (pid > 0 && poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid < 0) return server;
  server.pid = pid;
  // No digit came, by timeout or early exit: the child is stopped and collected, and the caller
  // gets an empty display.
  if (number.empty()) {
    StopXvfb(server);
    return server;
  }
  server.display = ":" + number;
  return server;
}

void StopXvfb(XvfbServer& server) {
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
  }
  // Cleared so that a second call signals nothing; the system may have given the old number to
  // another process.
  server.pid = -1;
  server.display.clear();
}

}  // namespace vxtest
