// Compiled into every program of the sanitizer build. A sanitizer finding
// must not pass for one of the program's own exit codes, and both sanitizers
// end with 1 by default; 86 lies outside everything the tool uses. The exit
// code is a flag the two share, so both name the same.
extern "C" const char* __asan_default_options() {
  return "exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1:"
         "allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options() {
  return "exitcode=86:print_stacktrace=1:halt_on_error=1";
}
