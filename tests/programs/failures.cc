// Provokes one failure, named by the first argument, inside a started
// runtime, so that a test sees the report and the exit code a user would.
// "outside-..." failures happen after the exception layer is removed.
#include <setjmp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/calls.h"
#include "platform/windows_calls.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/exceptions.h"
#include "runtime/fixed_text.h"
#include "runtime/lifecycle.h"
#include "../fault_modes.h"
#include "../support/image.h"
#include "../support/text.h"

namespace {

using test::Hex;

using fault_modes::ReadNull;
using fault_modes::sink;

// Far more than the address-space limit that the memory cases set.
constexpr std::size_t kHugeRequest = std::size_t{1} << 30;

// Names the offset at which a function starts, so that the test can check
// the offset that the report shows: from the program file's symbol table,
// and only where the system's list of mappings puts the function there.
void ShowOffset(const char* name, const char* mangled, const void* function) {
  const std::uintptr_t offset = test::image::SymbolOffset(test::image::ProgramBytes(), mangled);
  const bool there = offset != 0 && test::image::LoadBase() + offset ==
                                        reinterpret_cast<std::uintptr_t>(function);
  WriteLine(std::string(name) + " at " + (there ? Hex(offset) : "no known offset"));
}

__attribute__((noinline)) void WriteNull() { *static_cast<volatile int*>(sink) = 1; }
__attribute__((noinline)) void Release(char* block) { delete[] block; }

void LimitAddressSpace() {
  struct rlimit limit = {512u << 20, 512u << 20};
  ::setrlimit(RLIMIT_AS, &limit);
}

// A character device whose first write fails with `failingErrno`.
int failingErrno = 0;
int writeCount = 0;
ssize_t FailFirstWrite(int fd, const void* buffer, size_t count) {
  if (writeCount++ == 0) {
    errno = failingErrno;
    return -1;
  }
  return ::write(fd, buffer, count);
}
int CharacterDevice(int, struct stat* info) {
  *info = {};
  info->st_mode = S_IFCHR;
  return 0;
}

void* RefuseAllocation(HANDLE, DWORD, size_t) { return nullptr; }

// A handler in place of the program's missing ones: keeps the object and
// goes back to the point of the raise.
jmp_buf handled;
TObject* caught = nullptr;
void Catch(TObject* object, void*) {
  caught = object;
  longjmp(handled, 1);
}

void FailChannel(const char* errnoText) {
  failingErrno = std::atoi(errnoText);
  posix::calls.write = FailFirstWrite;
  posix::calls.fstat = CharacterDevice;
}

// After the raise has been handled: what the object and PendingIoError say.
void ShowCaughtIoError() {
  auto* error = dynamic_cast<EInOutError*>(caught);
  WriteLine(std::string(caught->ClassName()) + " " + std::to_string(error->ErrorNumber) + " [" +
            std::string(error->Message()) + "] pending " + std::to_string(PendingIoError));
}

void OutOfMemoryTwice() {
  LimitAddressSpace();
  TObject* first = nullptr;
  RaiseHandler = Catch;
  if (setjmp(handled) == 0) sink = new char[kHugeRequest];
  first = caught;
  caught = nullptr;
  first->Free();  // handling is done with it; the reserved instance stays
  if (setjmp(handled) == 0) sink = new char[kHugeRequest];
  RaiseHandler = nullptr;
  WriteLine(std::string(caught == first ? "same" : "different") + " instance: " +
            caught->ClassName() + " [" + std::string(static_cast<Exception*>(caught)->Message()) +
            "]");
  // From here on no memory at all: the report must do without.
  platform::calls.HeapAlloc = RefuseAllocation;
  sink = new char[16];
}

// Many blocks of many sizes, from the arena and beyond it, released in a
// scrambled order: each release must find its block, however the set of
// live blocks was grown and thinned, and a second release must still be seen.
void ManyReleasesThenASecondOne() {
  constexpr int kBlocks = 3000;
  static char* blocks[kBlocks];
  for (int i = 0; i < kBlocks; ++i) blocks[i] = new char[1 + (i * 37) % 300];
  int released = 0;
  for (int step = 0; step < kBlocks; ++step) {
    const int i = (step * 1361) % kBlocks;  // 1361 is prime to 3000: every block once
    Release(blocks[i]);
    ++released;
    if (step % 3 == 0) {
      // New blocks land in the gaps that the releases left.
      char* again = new char[1 + step % 50];
      Release(again);
    }
  }
  WriteLine("released " + std::to_string(released) + " blocks");
  Release(blocks[kBlocks / 2]);
}

// Threads that take and give back blocks all at once, some held across
// others' releases: every release must find its block live.
void BlocksFromManyThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      char* held[16] = {};
      for (int i = 0; i < 50000; ++i) {
        const int slot = (i * 7 + t) % 16;
        if (held[slot] != nullptr) Release(held[slot]);
        held[slot] = new char[1 + (i + t) % 200];
      }
      for (char* block : held) Release(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  WriteLine("threads done");
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleFlag = true;
  StartRuntime();
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* detail = argc > 2 ? argv[2] : "0";
  if (mode.rfind("outside-", 0) == 0) RemoveExceptionLayer();

  if (mode == "io-error") {
    FailChannel(detail);
    WriteLine("a line that fails");
  } else if (mode == "io-error-caught") {
    FailChannel(detail);
    RaiseHandler = Catch;
    if (setjmp(handled) == 0) WriteLine("a line that fails");
    RaiseHandler = nullptr;
    ShowCaughtIoError();
    EndProgram(0);
  } else if (mode == "null-read" || mode == "outside-null-read") {
    ShowOffset("ReadNull", "11fault_modes8ReadNullEv", reinterpret_cast<const void*>(ReadNull));
    ReadNull();
  } else if (mode == "null-write") {
    ShowOffset("WriteNull", "9WriteNullEv", reinterpret_cast<const void*>(WriteNull));
    WriteNull();
  } else if (fault_modes::Provoke(mode)) {
  } else if (mode == "illegal-instruction") {
    __builtin_trap();
  } else if (mode == "privileged-instruction") {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("hlt");
#endif
  } else if (mode == "out-of-memory" || mode == "outside-out-of-memory") {
    LimitAddressSpace();
    sink = new char[kHugeRequest];
  } else if (mode == "out-of-memory-twice") {
    OutOfMemoryTwice();
  } else if (mode == "second-release" || mode == "outside-second-release") {
    char* block = new char[64];
    Release(block);
    Release(block);
  } else if (mode == "second-release-large") {
    // Large enough that the C library maps it apart and unmaps it when freed.
    char* block = new char[4 << 20];
    Release(block);
    Release(block);
  } else if (mode == "threads") {
    BlocksFromManyThreads();
    EndProgram(0);
  } else if (mode == "many-releases") {
    ManyReleasesThenASecondOne();
  } else if (mode == "wrong-release") {
    char* block = new char[64];
    Release(block + 32);
  } else if (mode == "outside-raise") {
    RaiseObject(new Exception("raised"), __builtin_return_address(0));
  } else if (mode == "interrupt") {
    std::raise(SIGINT);
  }
  WriteLine("not reached: " + mode);
  EndProgram(0);
}
