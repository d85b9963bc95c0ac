// The floor for starting a process: no C library, no start-up code, only
// the exit system call. Nothing that runs a program can take less.
extern "C" [[noreturn]] void _start() {
#if defined(__x86_64__)
  asm volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
#elif defined(__aarch64__)
  asm volatile("mov x0, #0\n\tmov x8, #93\n\tsvc #0");
#endif
  __builtin_unreachable();
}
