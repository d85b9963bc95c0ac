// Throws and catches C++ exceptions the ways the runtime's memory is used:
// a plain throw of a large object, a rethrow, one thrown while another is
// handled, and a std::exception_ptr rethrown. Prints one line per way that
// worked and ends with 0 when all did.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

struct Large {
  char bytes[3000];
  int value;
};

int Failures() {
  int failures = 0;
  try {
    Large large{};
    large.value = 42;
    large.bytes[2999] = 'z';
    throw large;
  } catch (const Large& caught) {
    if (caught.value == 42 && caught.bytes[2999] == 'z') std::puts("large object");
    else ++failures;
  }
  try {
    try {
      throw std::runtime_error("inner");
    } catch (...) {
      try {
        throw std::logic_error("while handling");
      } catch (const std::logic_error& other) {
        if (std::string(other.what()) == "while handling") std::puts("nested");
        else ++failures;
      }
      throw;
    }
  } catch (const std::runtime_error& caught) {
    if (std::string(caught.what()) == "inner") std::puts("rethrown");
    else ++failures;
  }
  std::exception_ptr saved;
  try {
    throw std::out_of_range("saved");
  } catch (...) {
    saved = std::current_exception();
  }
  try {
    std::rethrow_exception(saved);
  } catch (const std::out_of_range& caught) {
    if (std::string(caught.what()) == "saved") std::puts("exception_ptr");
    else ++failures;
  }
  return failures;
}

}  // namespace

int main() { return Failures() == 0 ? 0 : 1; }
