// The program's entry point: prepares the process, binds the script host and
// runs the start script. It owns no application logic and writes nothing.

#include <dlfcn.h>
#include <libgen.h>
#include <malloc.h>
#include <unistd.h>

#include <string>

#include "platform/ImagePrimitives.h"

namespace {

using VoidFn = void (*)();
using SetArgFn = void (*)(int, char**);
using RunNSXFn = void (*)(const char*);
using MainFn = int (*)(int, char**);
using RunStringFn = int (*)(const char*);

// Filled once by symbol look-up, never changed afterwards.
VoidFn N_Initialize;
VoidFn N_Finalize;
MainFn N_Main;
RunNSXFn N_RunNSX;
SetArgFn N_SetArg;
RunStringFn N_Run_String;

const char kScriptHost[] = "../Frameworks/Nesk/scripthost.so";
const char kStartScript[] = "../Resources/Presentation/version.nsx";

template <typename Fn>
bool Bind(void* lib, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(lib, name));
  return slot != nullptr;
}

// The allocator's arenas for a process whose pools run a thread per core
// several times over: by default every thread that allocates may get an
// arena of its own (64 MB of address space each, up to eight per core), and
// each keeps what was freed in it for its own threads only. Pictures and the
// engines' planes, once the allocator serves them from the arenas (it does
// after the first such block is freed), are freed by one thread and wanted
// again by another: with an arena per few threads each held its own spare
// copies, a sixth of the main job's peak resident memory. One arena lets
// every thread reuse them; the threads' own small-block caches keep the
// allocations of the pools' workers off its lock, and the renders take no
// longer for it.
constexpr int kArenas = 1;

void LimitAllocator() { mallopt(M_ARENA_MAX, kArenas); }

}  // namespace

int main(int argc, char** argv) {
  ippInit();
  LimitAllocator();

  // A process started with an empty argument vector has no program path:
  // copying a null argv[0] would crash before the host is even opened.
  if (argc > 0 && argv[0] != nullptr) {
    // dirname may modify its argument, so it works on a copy.
    std::string self(argv[0]);
    if (chdir(dirname(self.data())) != 0) {
      // Not reported: the relative open below then decides.
    }
  }

  void* lib = dlopen(kScriptHost, RTLD_LAZY);
  if (lib == nullptr) return -1;

  // Looked up in this order; all six must exist before any is called.
  if (!Bind(lib, "N_Initialize", N_Initialize) || !Bind(lib, "N_Finalize", N_Finalize) ||
      !Bind(lib, "N_Main", N_Main) || !Bind(lib, "N_RunNSX", N_RunNSX) ||
      !Bind(lib, "N_SetArg", N_SetArg) || !Bind(lib, "N_Run_String", N_Run_String)) {
    return -1;
  }

  N_Initialize();
  N_SetArg(argc, argv);
  N_RunNSX(kStartScript);
  N_Finalize();
  dlclose(lib);
  return 0;
}
