/*
 * Buffers output text in a TextChannel whose behaviour lies in its step pointers. The first write
 * to StandardOutput opens it through OpenStep, which picks the flush step by the handle's file
 * type. WriteText fills the 128-byte buffer and runs TransferStep each time it is full,
 * WriteLineEnd runs FlushStep, and CloseChannel writes the rest. Failure codes go to the thread's
 * PendingIoError and are raised only by CheckIo.
 */
#include "runtime/console.h"

#include <cstring>

#include "platform/windows_calls.h"
#include "runtime/errors.h"

thread_local std::int32_t PendingIoError = 0;
bool ConsoleFlag = false;

namespace {

std::int32_t NothingToDo(TextChannel&) { return 0; }

std::int32_t WritePending(TextChannel& channel) {
  if (channel.PendingCount == 0) return 0;
  DWORD count = channel.PendingCount;
  // The bytes are gone whether or not the write succeeds: never retried.
  channel.PendingCount = 0;
  DWORD written = 0;
  if (platform::calls.WriteFile(channel.OsHandle, channel.InlineBuffer, count, &written,
                                nullptr) != 0) {
    return 0;
  }
  return static_cast<std::int32_t>(GetLastError());
}

std::int32_t OpenStandardOutput(TextChannel& channel) {
  channel.ChannelState = TChannelState::Writing;
  channel.PendingCount = 0;
  channel.TransferStep = WritePending;
  channel.FlushStep = NothingToDo;
  channel.CloseStep = NothingToDo;
  channel.OsHandle = platform::calls.GetStdHandle(STD_OUTPUT_HANDLE);
  if (channel.OsHandle == INVALID_HANDLE_VALUE) {
    channel.ChannelState = TChannelState::Closed;
    return static_cast<std::int32_t>(GetLastError());
  }
  // Only a character device gets WritePending as its flush step, so each line end writes the line;
  // files and pipes keep NothingToDo and go out in full buffers.
  switch (platform::calls.GetFileType(channel.OsHandle)) {
    case FILE_TYPE_UNKNOWN:
      platform::calls.CloseHandle(channel.OsHandle);
      channel.ChannelState = TChannelState::Closed;
      return kErrorNotOpenForOutput;
    case FILE_TYPE_CHAR:
      channel.FlushStep = WritePending;
      break;
    default:
      break;
  }
  return 0;
}

void Record(std::int32_t code) {
  // A zero code leaves an earlier failure in place.
  if (code != 0) PendingIoError = code;
}

}  // namespace

// Closed and ready to open from the process's first instruction on, before
// the base runtime's start step sets it up, so that a failure inside that
// very step can still write its run-time error line.
constinit TextChannel StandardOutput = {
    .OsHandle = nullptr,
    .ChannelState = TChannelState::Closed,
    .Capacity = sizeof(TextChannel::InlineBuffer),
    .PendingCount = 0,
    .OpenStep = OpenStandardOutput,
    .TransferStep = NothingToDo,
    .FlushStep = NothingToDo,
    .CloseStep = NothingToDo,
    .InlineBuffer = {},
};

void SetUpStandardOutput() {
  // INVALID_HANDLE_VALUE here, not the load-time nullptr; PendingCount 0 drops any bytes still
  // waiting.
  StandardOutput.OsHandle = INVALID_HANDLE_VALUE;
  StandardOutput.ChannelState = TChannelState::Closed;
  StandardOutput.Capacity = sizeof StandardOutput.InlineBuffer;
  StandardOutput.PendingCount = 0;
  StandardOutput.OpenStep = OpenStandardOutput;
  StandardOutput.TransferStep = NothingToDo;
  StandardOutput.FlushStep = NothingToDo;
  StandardOutput.CloseStep = NothingToDo;
}

void WriteText(TextChannel& channel, std::string_view text) {
  if (channel.ChannelState != TChannelState::Writing) {
    // Only StandardOutput opens on demand; any other channel that is not writing fails with 105.
    if (&channel == &StandardOutput) Record(channel.OpenStep(channel));
    if (channel.ChannelState != TChannelState::Writing) {
      PendingIoError = kErrorNotOpenForOutput;
      return;
    }
  }
  const char* bytes = text.data();
  std::size_t left = text.size();
  for (;;) {
    std::size_t room = channel.Capacity - channel.PendingCount;
    // Strictly greater, so a text that fills the buffer exactly goes out at once: 100 pending and
    // 28 more make 128, which are written, and the next pass copies 0 bytes and returns.
    if (room > left) {
      std::memcpy(channel.InlineBuffer + channel.PendingCount, bytes, left);
      channel.PendingCount += static_cast<std::uint32_t>(left);
      return;
    }
    std::memcpy(channel.InlineBuffer + channel.PendingCount, bytes, room);
    channel.PendingCount = channel.Capacity;
    bytes += room;
    left -= room;
    std::int32_t code = channel.TransferStep(channel);
    // The bytes still left in `text` are dropped along with the buffer.
    if (code != 0) {
      PendingIoError = code;
      return;
    }
  }
}

void WriteLineEnd(TextChannel& channel) {
  WriteText(channel, kLineEnd);
  if (channel.ChannelState == TChannelState::Writing) {
    Record(channel.FlushStep(channel));
  } else {
    PendingIoError = kErrorNotOpen;
  }
}

// Kept out of line so that the return address lies in the caller, where the failure is reported.
__attribute__((noinline)) void CheckIo() {
  if (PendingIoError == 0) return;
  RaiseRuntimeError(kRuntimeErrorIo, __builtin_return_address(0));
}

void WriteLine(std::string_view text) {
  WriteText(StandardOutput, text);
  WriteLineEnd(StandardOutput);
  CheckIo();
}

void CloseChannel(TextChannel& channel) {
  if (channel.ChannelState != TChannelState::Writing) return;
  // For StandardOutput this writes what is pending; a failure here skips the close step.
  std::int32_t code = channel.TransferStep(channel);
  if (code != 0) {
    PendingIoError = code;
    return;
  }
  Record(channel.CloseStep(channel));
}
