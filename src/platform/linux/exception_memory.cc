// The C++ exception runtime's memory and its terminate handler, for the
// static program. The program throws no exception of its own; the runtime's
// defaults would still cost every run: an emergency pool of some 70 KiB
// taken from the heap before main (which pushes the run's own blocks onto
// another page), and a terminate handler that links the name demangler.
// Linked in as an object, these definitions keep the runtime's own out of
// the program. A throw still works: its object comes from malloc, as the
// runtime's own allocator takes it while the heap has room.
#include <unwind.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

// The header that the runtime keeps before every thrown object: the Itanium
// C++ ABI's exception header, preceded by the runtime's reference count. Only
// its size matters here; the runtime fills it in.
struct AbiException {
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  AbiException* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

struct CountedException {
  int referenceCount;
  AbiException exception;
};

constexpr std::size_t kHeader = sizeof(CountedException);

}  // namespace

// The runtime's default terminate handler, which it also installs when
// std::set_terminate is given null. Its own prints the exception's class
// name, demangled, on standard error before it aborts: the program writes
// nothing there, and the demangler is the larger part of the runtime it
// links. This one aborts at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

extern "C" {

void* __cxa_allocate_exception(std::size_t size) noexcept {
  void* block = std::malloc(kHeader + size);
  if (block == nullptr) std::terminate();
  std::memset(block, 0, kHeader);
  return static_cast<char*>(block) + kHeader;
}

void __cxa_free_exception(void* object) noexcept {
  std::free(static_cast<char*>(object) - kHeader);
}

// The header of a rethrown std::exception_ptr: of the same size.
void* __cxa_allocate_dependent_exception() noexcept {
  void* block = std::calloc(1, kHeader);
  if (block == nullptr) std::terminate();
  return block;
}

void __cxa_free_dependent_exception(void* header) noexcept { std::free(header); }

}  // extern "C"
