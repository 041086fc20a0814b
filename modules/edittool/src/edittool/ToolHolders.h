// The callable holders the tools own. Each holder has one owner: a tool
// makes its holders with NewToolHolder and deletes them with
// DeleteToolHolder, and a holder set into a tool's member (a script's, or
// one a tool handed out) is taken over only when no tool owns it yet.
#pragma once

class PyCallback;

namespace edittool {

// A new empty holder owned by the calling tool, or null without memory.
PyCallback* NewToolHolder();
// Gives up a tool's holder and deletes it; null does nothing.
void DeleteToolHolder(PyCallback* pHolder);
// Whether a tool owns `pHolder`.
bool ToolOwnsHolder(PyCallback* pHolder);
// Moves `pHolder`, owned by no tool, into a tool's `pSlot` (whose holder is
// deleted); false, nothing changed, when another tool owns it.
bool AdoptToolHolder(PyCallback*& pSlot, PyCallback* pHolder);

}  // namespace edittool
