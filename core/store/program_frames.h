// The test builds' look at the window thread's stack: whether the program's own code runs on it.
#pragma once

namespace store {

// Whether a function of the program's own code (namespace Tavrin: its handlers, their lambdas, the
// slot objects and clones the compiler made of them) runs on the calling thread's stack, found by the
// executable's own symbol table. Always false in builds that do not watch the window's thread.
bool program_code_on_stack();

}  // namespace store
