// Runs debug-log operations named on its command line, in order:
//   state         prints "enable=0" or "enable=1" on standard output
//   tag:NAME      d_initEx with NAME
//   d:TEXT        dprintf of TEXT
//   e:TEXT        logE of TEXT
#include <cstdio>
#include <cstring>

#include "support/DebugLog.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* op = argv[i];
    if (strcmp(op, "state") == 0) {
      printf("enable=%d\n", _check_reg.m_bEnable ? 1 : 0);
    } else if (strncmp(op, "tag:", 4) == 0) {
      d_initEx(op + 4, L"");
    } else if (strncmp(op, "d:", 2) == 0) {
      dprintf("%s", op + 2);
    } else if (strncmp(op, "e:", 2) == 0) {
      logE("%s", op + 2);
    }
    fflush(stdout);
  }
  return 0;
}
