// Processor exceptions as POSIX signals, the unhandled-exception filter and
// the message box. Everything that runs after a signal runs inside its
// handler: no heap, no stdio, no lock, only write(2) and _exit(2).
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/linux/calls.h"

namespace {

constexpr int kProcessorSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Access flags of an access-violation record.
constexpr std::uintptr_t kAccessRead = 0;
constexpr std::uintptr_t kAccessWrite = 1;
constexpr std::uintptr_t kAccessExecute = 8;

// An illegal instruction has no row of its own in the program's tables.
constexpr DWORD kIllegalInstruction = 0xC000001D;

// A fault this close to the stack pointer is the stack failing to grow.
constexpr std::uintptr_t kStackReachBelow = 64 * 1024;
constexpr std::uintptr_t kStackReachAbove = 256 * 1024;

LPTOP_LEVEL_EXCEPTION_FILTER topFilter = nullptr;
bool handlersInstalled = false;
// A stack overflow leaves no room on the stack that overflowed.
alignas(16) char alternateStack[64 * 1024];
// One record at a time: the filter ends the process.
EXCEPTION_RECORD record;

struct Registers {
  std::uintptr_t pc = 0;
  std::uintptr_t sp = 0;
  std::uintptr_t access = kAccessRead;
};

Registers ReadRegisters(const void* context) {
  Registers registers;
  const ucontext_t* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  registers.pc = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
  registers.sp = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RSP]);
  const auto error = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_ERR]);
#elif defined(__i386__)
  registers.pc = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_EIP]);
  registers.sp = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_ESP]);
  const auto error = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_ERR]);
#elif defined(__aarch64__)
  registers.pc = static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
  registers.sp = static_cast<std::uintptr_t>(machine->uc_mcontext.sp);
  const std::uintptr_t error = 0;
#else
  (void)machine;
  const std::uintptr_t error = 0;
#endif
  // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
  if ((error & 0x10) != 0) {
    registers.access = kAccessExecute;
  } else if ((error & 0x2) != 0) {
    registers.access = kAccessWrite;
  }
  return registers;
}

bool NearStackPointer(std::uintptr_t address, std::uintptr_t sp) {
  return address + kStackReachBelow >= sp && address <= sp + kStackReachAbove;
}

DWORD FloatingPointCode(int code) {
  switch (code) {
    case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
    case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
    case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
    case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
    case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
    default: return EXCEPTION_FLT_INVALID_OPERATION;
  }
}

// Linux on x86 delivers a privileged instruction as SIGSEGV sent by the
// kernel with no address, like any general-protection fault; the bytes at
// the faulting address tell it apart. The instruction was just fetched, so
// its bytes can be read.
bool IsPrivilegedInstruction(std::uintptr_t pc) {
#if defined(__x86_64__) || defined(__i386__)
  const auto* bytes = reinterpret_cast<const unsigned char*>(pc);
  int at = 0;
  for (; at < 14; ++at) {  // prefixes; an instruction has at most 15 bytes
    unsigned char byte = bytes[at];
    bool legacy = byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E ||
                  byte == 0x64 || byte == 0x65 || byte == 0x66 || byte == 0x67 ||
                  byte == 0xF2 || byte == 0xF3;
#if defined(__x86_64__)
    legacy = legacy || (byte & 0xF0) == 0x40;  // REX
#endif
    if (!legacy) break;
  }
  const unsigned char opcode = bytes[at];
  switch (opcode) {
    case 0xF4:                          // hlt
    case 0xFA: case 0xFB:               // cli, sti
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:  // in, out with an immediate port
    case 0xEC: case 0xED: case 0xEE: case 0xEF:  // in, out through dx
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:  // ins, outs
      return true;
    case 0x0F:
      break;
    default:
      return false;
  }
  const unsigned char second = bytes[at + 1];
  const unsigned char reg = (bytes[at + 2] >> 3) & 7;  // of a ModRM byte
  switch (second) {
    case 0x06: case 0x07: case 0x08: case 0x09:  // clts, sysret, invd, wbinvd
    case 0x20: case 0x21: case 0x22: case 0x23:  // moves of control and debug registers
    case 0x30: case 0x32: case 0x33: case 0x35:  // wrmsr, rdmsr, rdpmc, sysexit
      return true;
    case 0x00:  // lldt, ltr
      return reg == 2 || reg == 3;
    case 0x01:  // lgdt, lidt, lmsw, invlpg
      return (bytes[at + 2] >> 6) != 3 ? reg == 2 || reg == 3 || reg == 6 || reg == 7
                                       : reg == 6;
    default:
      return false;
  }
#else
  (void)pc;
  return false;
#endif
}

void FillRecord(int signal, const siginfo_t* info, const void* context) {
  const Registers registers = ReadRegisters(context);
  const auto data = reinterpret_cast<std::uintptr_t>(info->si_addr);
  record = {};
  record.ExceptionAddress = reinterpret_cast<void*>(registers.pc);
  switch (signal) {
    case SIGSEGV:
      if (info->si_code == SI_KERNEL && data == 0 && IsPrivilegedInstruction(registers.pc)) {
        record.ExceptionCode = EXCEPTION_PRIV_INSTRUCTION;
        break;
      }
      [[fallthrough]];
    case SIGBUS:
      record.ExceptionCode = NearStackPointer(data, registers.sp)
                                 ? EXCEPTION_STACK_OVERFLOW
                                 : EXCEPTION_ACCESS_VIOLATION;
      record.NumberParameters = 2;
      record.ExceptionInformation[0] = registers.access;
      record.ExceptionInformation[1] = data;
      break;
    case SIGFPE:
      record.ExceptionCode = FloatingPointCode(info->si_code);
      break;
    default:  // SIGILL
      record.ExceptionCode = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                                 ? EXCEPTION_PRIV_INSTRUCTION
                                 : kIllegalInstruction;
      break;
  }
}

void TakeDefaultAction(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void OnProcessorException(int signal, siginfo_t* info, void* context) {
  // A signal sent by another process is no processor exception.
  if (info->si_code <= 0 || topFilter == nullptr) {
    TakeDefaultAction(signal);
    return;
  }
  FillRecord(signal, info, context);
  EXCEPTION_POINTERS pointers = {&record, context};
  if (topFilter(&pointers) == EXCEPTION_CONTINUE_SEARCH) {
    TakeDefaultAction(signal);
    return;
  }
  ExitProcess(record.ExceptionCode);
}

void InstallHandlers() {
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = OnProcessorException;
  // No deferral: a fault inside the report reaches the filter again, which
  // ends the process instead of letting the kernel kill it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kProcessorSignals) sigaction(signal, &action, nullptr);
}

void RemoveHandlers() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  for (int signal : kProcessorSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = topFilter;
  topFilter = filter;
  if (filter != nullptr && !handlersInstalled) {
    InstallHandlers();
    handlersInstalled = true;
  } else if (filter == nullptr && handlersInstalled) {
    RemoveHandlers();
    handlersInstalled = false;
  }
  return previous;
}

LONG UnhandledExceptionFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  int tty = posix::calls.openat(AT_FDCWD, "/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (tty < 0) return 0;
  for (const char* part : {caption, "\n", text, "\n"}) {
    if (part != nullptr) posix::calls.write(tty, part, std::strlen(part));
  }
  posix::calls.close(tty);
  return IDOK;
}
