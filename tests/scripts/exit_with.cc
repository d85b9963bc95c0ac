// Stands in for the program where an example must meet an exit code that no
// real run gives on demand (a usage error, a crash, an interrupted run):
// prints the text of STANDIN_LINE as its line and ends with the code in
// STANDIN_CODE, which may be negative as Windows' status codes are.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* line = std::getenv("STANDIN_LINE");
  const char* code = std::getenv("STANDIN_CODE");
  std::printf("%s\r\n", line ? line : "");
  std::fflush(stdout);
  ExitProcess(static_cast<UINT>(std::strtol(code ? code : "125", nullptr, 0)));
}
