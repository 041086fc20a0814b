// Failed operator new on demand: test programs that link FailingNew.cpp get
// the whole operator new and delete family of their own, over malloc and
// free, which fails one chosen call of the arming thread with
// std::bad_alloc (the nothrow forms answer null). Other threads never fail.
#pragma once

namespace failnew {

// The call after the next `calls` ones made by this thread fails, once.
void FailAfter(int calls);
// No call of this thread fails from now on.
void FailNone();
// Whether the chosen call of this thread has come and failed since the
// last FailAfter.
bool Failed();

}  // namespace failnew
