// The exception classes: the objects by which runtime services report a
// failure. Each class bears the name that a failure report shows, and every
// object holds its message in place, so that raising one takes no heap
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The object's own class name, as it appears in reports.
  virtual const char* ClassName() const { return "TObject"; }
  // Gives the instance back; what handling does with an object it is done with.
  void Free() { FreeInstance(); }

 protected:
  virtual void FreeInstance() { delete this; }
};

// Messages are held in place, cut to kMessageCapacity - 1 bytes.
constexpr std::size_t kMessageCapacity = 512;

class Exception : public TObject {
 public:
  explicit Exception(std::string_view message);
  const char* ClassName() const override { return "Exception"; }
  std::string_view Message() const { return MessageText; }

  char MessageText[kMessageCapacity];
};

// The two reserved instances are the only heap exceptions; their storage is
// reserved by the runtime, so releasing them never touches the heap.
class EHeapException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EHeapException"; }

  bool MayRelease = false;

 protected:
  void FreeInstance() override;
};

class EInOutError : public Exception {
 public:
  EInOutError(std::string_view message, std::int32_t errorNumber)
      : Exception(message), ErrorNumber(errorNumber) {}
  const char* ClassName() const override { return "EInOutError"; }

  std::int32_t ErrorNumber;
};

class EExternal : public Exception {
 public:
  EExternal(std::string_view message, const EXCEPTION_RECORD* record)
      : Exception(message), PlatformRecord(record) {}
  const char* ClassName() const override { return "EExternal"; }

  const EXCEPTION_RECORD* PlatformRecord;
};

#define TANDREL_EXCEPTION_CLASS(Name, Base)                     \
  class Name : public Base {                                    \
   public:                                                      \
    using Base::Base;                                           \
    const char* ClassName() const override { return #Name; }    \
  };

TANDREL_EXCEPTION_CLASS(EOutOfMemory, EHeapException)
TANDREL_EXCEPTION_CLASS(EInvalidPointer, EHeapException)
TANDREL_EXCEPTION_CLASS(EExternalException, EExternal)
TANDREL_EXCEPTION_CLASS(EIntError, EExternal)
TANDREL_EXCEPTION_CLASS(EDivByZero, EIntError)
TANDREL_EXCEPTION_CLASS(ERangeError, EIntError)
TANDREL_EXCEPTION_CLASS(EIntOverflow, EIntError)
TANDREL_EXCEPTION_CLASS(EMathError, EExternal)
TANDREL_EXCEPTION_CLASS(EInvalidOp, EMathError)
TANDREL_EXCEPTION_CLASS(EZeroDivide, EMathError)
TANDREL_EXCEPTION_CLASS(EOverflow, EMathError)
TANDREL_EXCEPTION_CLASS(EUnderflow, EMathError)
TANDREL_EXCEPTION_CLASS(EAccessViolation, EExternal)
TANDREL_EXCEPTION_CLASS(EPrivilege, EExternal)
TANDREL_EXCEPTION_CLASS(EStackOverflow, EExternal)
TANDREL_EXCEPTION_CLASS(EControlC, EExternal)

#undef TANDREL_EXCEPTION_CLASS
