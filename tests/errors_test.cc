// The texts of failure reports, built in place: report lines, run-time error
// lines, and the objects made from platform records.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/exceptions.h"
#include "runtime/fixed_text.h"
#include "runtime/paths.h"
#include "support/double_byte.h"
#include "support/skip.h"
#include "support/image.h"
#include "support/text.h"

namespace {

using test::Hex;

// The file name of this test program, as reports name it.
#if defined(_WIN32)
const std::string kProgram = "tandrel_tests.exe";
#else
const std::string kProgram = "tandrel_tests";
#endif

// The report is built in a TReportText and copied out as a std::string, so each test compares
// plain strings and keeps nothing that points into the local text.
std::string Report(const TObject& object, const void* address) {
  TReportText text;
  BuildExceptionReport(&object, address, text);
  return std::string(text.View());
}

// noinline gives InThisProgram an address and a symbol of its own, and the empty volatile asm
// gives it a body that the compiler keeps.
__attribute__((noinline)) void InThisProgram() { asm volatile(""); }

// The offset of InThisProgram in this program's file, from its symbol
// table; checked against the load base that the system lists.
std::uintptr_t OffsetInThisProgram() {
  const std::uintptr_t offset =
      test::image::SymbolOffset(test::image::ProgramBytes(), "13InThisProgramEv");
  // A zero offset means the symbol lookup failed. The next check adds the listed load base and
  // must land on the function itself, so the expected offset does not rest on the symbol table
  // alone.
  EXPECT_NE(offset, 0u) << "no symbol for InThisProgram in this program's file";
  EXPECT_EQ(test::image::LoadBase() + offset, reinterpret_cast<std::uintptr_t>(&InThisProgram));
  return offset;
}

TEST(ExceptionReportTest, OffsetIsFromTheModulesLoadBase) {
  const void* code = reinterpret_cast<const void*>(&InThisProgram);
  // For an address inside this program, the report names the program's file and shows the address
  // less the load base. With base B and the function at B plus the offset, the line shows Hex of
  // that offset.
  EXPECT_EQ(Report(Exception("Boom"), code),
            "Exception Exception in module " + kProgram + " at " + Hex(OffsetInThisProgram()) +
                ".\nBoom.");
}

TEST(ExceptionReportTest, PeriodIsAddedOnlyWhereMissing) {
  struct Case {
    const char* message;
    const char* secondLine;
  };
  // "Done." keeps its one period, "Done" gains one, and an empty message stays empty instead of
  // becoming a lone period. The text after the first LF is the second line.
  for (const Case& c : {Case{"Done.", "Done."}, Case{"Done", "Done."}, Case{"", ""}}) {
    std::string report = Report(EInOutError(c.message, 5), nullptr);
    EXPECT_EQ(report.substr(report.find('\n') + 1), c.secondLine) << c.message;
  }
}

// Not an Exception: no message and no period.
TEST(ExceptionReportTest, OtherObjectsHaveAnEmptySecondLine) {
  // A null address still prints, as eight zeros, and the first line keeps its period and LF.
  EXPECT_EQ(Report(TObject(), nullptr), "Exception TObject in module " + kProgram + " at 00000000.\n");
}

TEST(ExceptionReportTest, AddressInNoModuleNamesTheProgramLessAPage) {
  auto block = std::make_unique<char[]>(16);
  // This premise must hold: if the heap block lay inside a listed module, the expected name and
  // offset would not apply.
  ASSERT_FALSE(test::image::InSomeModule(block.get()));
  const auto address = reinterpret_cast<std::uintptr_t>(block.get());
  // Outside every module, the report names this program and shows the address less 0x1000.
  EXPECT_EQ(Report(Exception("x"), block.get()),
            "Exception Exception in module " + kProgram + " at " + Hex(address - 0x1000) + ".\nx.");
}

#if defined(_WIN32)
TEST(ExceptionReportTest, SystemLibraryIsNamedByItsFile) {
  const void* code = reinterpret_cast<const void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount"));
  ASSERT_NE(code, nullptr);
  std::string report = Report(Exception("x"), code);
  // The name is compared in lower case because its case may differ from the file's. rfind from
  // position 0 equal to 0 checks only the prefix.
  for (char& c : report) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(report.rfind("exception exception in module kernel32.dll at ", 0), 0u) << report;
}
#else
TEST(ExceptionReportTest, SharedLibraryIsNamedByItsFile) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(&::abort), &info, sizeof info), 0u);
  // When abort's allocation base is the program's own handle, abort was linked into the program
  // and there is no library to name.
  if (info.AllocationBase == GetModuleHandleA(nullptr)) TANDREL_SKIP("linked statically");
  std::string report = Report(Exception("x"), reinterpret_cast<const void*>(&::abort));
  // Only the prefix is checked, so a versioned file such as libc.so.6 matches.
  EXPECT_EQ(report.rfind("Exception Exception in module libc.so", 0), 0u) << report;
}
#endif

TEST(ExceptionReportTest, ClassNameIsTheObjectsOwn) {
  // 26 and 22 are the lengths of "Exception " (10) plus "EAccessViolation" (16) and "EOutOfMemory"
  // (12).
  EXPECT_EQ(Report(EAccessViolation("m", nullptr), nullptr).substr(0, 26),
            "Exception EAccessViolation");
  EXPECT_EQ(Report(EOutOfMemory("m"), nullptr).substr(0, 22), "Exception EOutOfMemory");
}

// Shift-JIS: 0x95 0x5C is one character whose second byte is a backslash.
TEST(ModuleNameTest, TrailByteIsNoSeparator) {
  const std::string path = "C:\\bin\\a\x95\\b";
  // With double-byte handling off, the backslash after 0x95 counts as a separator, so only "b" is
  // left.
  EXPECT_EQ(NameAfterLastSeparator(path, "\\"), "b");
  test::ScopedDoubleByte shiftJis(true);
  EXPECT_EQ(NameAfterLastSeparator(path, "\\"), "a\x95\\b");
  // Each character of the separator set counts as a separator, so the colon, the last of them in
  // the path, splits off "y".
  EXPECT_EQ(NameAfterLastSeparator("C:\\bin\\x:y", "\\/:"), "y");
}

// Heap memory is in no module. Linux reports it free, so the line shows the
// address itself; Windows reports it committed, so the line shows its offset
// from the heap region's allocation base.
std::uintptr_t OutsideOffset(const void* address) {
  auto value = reinterpret_cast<std::uintptr_t>(address);
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info;
  EXPECT_NE(VirtualQuery(address, &info, sizeof info), 0u);
  // Windows must report the heap block as committed, or the subtraction below would not give the
  // offset that the line shows.
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  value -= reinterpret_cast<std::uintptr_t>(info.AllocationBase);
#endif
  return value;
}

TEST(RuntimeErrorLineTest, NumberFieldAndAddress) {
  const void* code = reinterpret_cast<const void*>(&InThisProgram);
  const std::string offset = Hex(OffsetInThisProgram());
  auto outside = std::make_unique<char[]>(16);
  ASSERT_FALSE(test::image::InSomeModule(outside.get()));
  struct Case {
    std::int32_t number;
    const void* address;
    std::string line;
  };
  for (const Case& c : {
           // A number of fewer than three digits is padded on the left to width 3, so 5 shows as "
           // 5".
           Case{216, code, "Runtime error 216 at " + offset},
           Case{5, code, "Runtime error   5 at " + offset},
           Case{203, nullptr, "Runtime error 203 at 00000000"},
           // Longer numbers and addresses widen the line; nothing is cut.
           Case{1117, code, "Runtime error 1117 at " + offset},
           Case{204, outside.get(), "Runtime error 204 at " + Hex(OutsideOffset(outside.get()))},
       }) {
    // 64 bytes hold the longest line here, a four-digit number with the offset.
    TFixedText<64> line;
    RuntimeErrorLine(c.number, c.address, line);
    EXPECT_EQ(line.View(), c.line);
  }
}

TEST(IoErrorTextTest, TableRowsAndTheRest) {
  struct Case {
    std::int32_t number;
    const char* text;
  };
  // Codes with a table row get their text. Any other code, including a negative one, falls back to
  // "I/O error N" in decimal.
  for (const Case& c : {Case{2, "File not found"}, Case{3, "Invalid filename"},
                        Case{4, "Too many open files"}, Case{5, "File access denied"},
                        Case{100, "Read beyond end of file"}, Case{101, "Disk full"},
                        Case{106, "Invalid numeric input"}, Case{112, "I/O error 112"},
                        Case{103, "I/O error 103"}, Case{-7, "I/O error -7"}}) {
    char buffer[kMessageCapacity];
    EXPECT_EQ(IoErrorText(c.number, buffer), c.text);
  }
}

struct ConvertCase {
  DWORD code;
  const char* className;
  const char* message;
};

TEST(ConvertPlatformExceptionTest, EveryCodeGetsItsRow) {
  for (const ConvertCase& c : {
           // Several codes share a row: inexact result, invalid operation and stack check all give
           // EInvalidOp, and denormal operand and underflow give EUnderflow. A code with no row
           // becomes EExternalException with its hex code and no leading zeros, so 0x42 shows as
           // "42".
           ConvertCase{EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "ERangeError", "Range check error"},
           ConvertCase{EXCEPTION_FLT_DENORMAL_OPERAND, "EUnderflow", "Floating point underflow"},
           ConvertCase{EXCEPTION_FLT_DIVIDE_BY_ZERO, "EZeroDivide",
                       "Floating point division by zero"},
           ConvertCase{EXCEPTION_FLT_INEXACT_RESULT, "EInvalidOp",
                       "Invalid floating point operation"},
           ConvertCase{EXCEPTION_FLT_INVALID_OPERATION, "EInvalidOp",
                       "Invalid floating point operation"},
           ConvertCase{EXCEPTION_FLT_OVERFLOW, "EOverflow", "Floating point overflow"},
           ConvertCase{EXCEPTION_FLT_STACK_CHECK, "EInvalidOp", "Invalid floating point operation"},
           ConvertCase{EXCEPTION_FLT_UNDERFLOW, "EUnderflow", "Floating point underflow"},
           ConvertCase{EXCEPTION_INT_DIVIDE_BY_ZERO, "EDivByZero", "Division by zero"},
           ConvertCase{EXCEPTION_INT_OVERFLOW, "EIntOverflow", "Integer overflow"},
           ConvertCase{EXCEPTION_PRIV_INSTRUCTION, "EPrivilege", "Privileged instruction"},
           ConvertCase{EXCEPTION_STACK_OVERFLOW, "EStackOverflow", "Stack overflow"},
           ConvertCase{CONTROL_C_EXIT, "EControlC", "Control-C hit"},
           ConvertCase{0xE0000001, "EExternalException", "External exception E0000001"},
           ConvertCase{0x00000042, "EExternalException", "External exception 42"},
       }) {
    // The record is zeroed, so only the code differs between cases and the address and parameters
    // are all zero.
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = c.code;
    EExternal* object = ConvertPlatformException(&record);
    EXPECT_STREQ(object->ClassName(), c.className);
    EXPECT_EQ(object->Message(), c.message);
    // Each object keeps a pointer to the very record it was made from.
    EXPECT_EQ(object->PlatformRecord, &record);
  }
}

TEST(ConvertPlatformExceptionTest, AccessViolationOutsideAnyModule) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
  record.NumberParameters = 2;
  record.ExceptionInformation[0] = 8;  // an instruction fetch counts as a write
  record.ExceptionInformation[1] = 0x10;
  // Parameter 1 is the address that was accessed, shown as 00000010. The fault address 0x1234 lies
  // in no module, so the message names none.
  EExternal* object = ConvertPlatformException(&record);
  EXPECT_STREQ(object->ClassName(), "EAccessViolation");
  // Message carries no final period; the report adds it, as PeriodIsAddedOnlyWhereMissing shows.
  EXPECT_EQ(object->Message(), "Access violation at address 00001234. Write of address 00000010");
}

}  // namespace
