// The C++ exception runtime's handlers, for the musl program, which links
// libc++abi. Its default terminate handler prints the exception's class
// name, demangled, before it aborts: the program writes nothing on standard
// error, and the demangler would be the larger part of the runtime it
// links. The runtime keeps the three handlers in one object with the
// demangling one; defined here, that object stays out of the program (as
// long as nothing calls std::set_terminate, std::set_unexpected or
// std::set_new_handler, which the program does not: the link would then
// fail on the names defined twice). Nothing else needs replacing: the
// runtime takes a thrown object from malloc, and its fallback for a full
// heap is a small static buffer, not memory taken before main.
#include <cstdlib>
#include <exception>
#include <new>

namespace {

[[noreturn]] void AbortAtOnce() { std::abort(); }

}  // namespace

extern "C" {

std::terminate_handler __cxa_terminate_handler = AbortAtOnce;
// The runtime's own default for an exception that a function's old-style
// throw() list does not allow.
void (*__cxa_unexpected_handler)() = std::terminate;
std::new_handler __cxa_new_handler = nullptr;

}  // extern "C"
