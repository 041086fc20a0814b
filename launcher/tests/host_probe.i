// A small module that proves extension modules load inside the script host.
%include "project.i"

%inline %{
#include <cwchar>
int HostProbe_Add(int a, int b) { return a + b; }
bool HostProbe_IsTrue(bool v) { return v; }
const wchar_t* HostProbe_Wide() { return L"\u00e9t\u00e9"; }
%}
