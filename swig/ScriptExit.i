/* The script boundary as the interpreter exits (support/ScriptExitGate.h):
 * from the moment the exit begins, a call that a thread other than the
 * exiting one makes through any module stops at its start, the thread
 * parked with the interpreter lock given up (as the interpreter itself
 * stops its daemon threads, without running them on); the exiting thread's
 * own calls run as before. An end that would wait for a call that may
 * never come back is refused (swig/ScriptCalls.i). */
%insert("runtime") %{
#include "support/ScriptExitGate.h"
%}

%{
namespace {

void VxExitCallStarts(const char*) {
  if (!vxexit::Stopping(vxexit::Known())) return;
  PyEval_SaveThread();
  vxexit::Park();
}

/* Run once, as the exit begins: every module's calls pass the call table's
 * start hook (VxCallStarts). */
void VxExitClosing() { VxCalls().pfnStarts = &VxExitCallStarts; }

}  // namespace
%}

%init %{
  if (vxexit::Gate* pVxExitGate = vxexit::Attach(true)) {
    if (!pVxExitGate->pfnClosing) pVxExitGate->pfnClosing = &VxExitClosing;
  }
%}
