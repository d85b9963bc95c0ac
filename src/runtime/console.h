// Console output: the one buffered text channel on standard output. On a
// character device every line goes out at its line end; on anything else the
// channel writes blocks of exactly 128 bytes and the rest when it is closed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

enum class TChannelState : std::int32_t { Closed, Writing };

struct TextChannel;

// A step of a channel: 0 on success, else a failure code.
using TChannelStep = std::int32_t (*)(TextChannel& channel);

struct TextChannel {
  HANDLE OsHandle;
  TChannelState ChannelState;
  std::uint32_t Capacity;
  std::uint32_t PendingCount;
  TChannelStep OpenStep;
  TChannelStep TransferStep;
  TChannelStep FlushStep;
  TChannelStep CloseStep;
  char InlineBuffer[128];
};

// The runtime's own failure codes.
constexpr std::int32_t kErrorNotOpen = 103;
constexpr std::int32_t kErrorNotOpenForOutput = 105;

extern TextChannel StandardOutput;

// Code of the last failed output step of this thread, 0 when none. Only the
// failure reports take and clear it.
extern thread_local std::int32_t PendingIoError;

// Set by the program first thing: failure reports then go to standard
// output instead of a message box.
extern bool ConsoleFlag;

// Puts StandardOutput in the closed state, ready to open at its first write.
void SetUpStandardOutput();

// Appends text, opening StandardOutput first if needed. Records failures in
// PendingIoError; checks nothing.
void WriteText(TextChannel& channel, std::string_view text);

// Appends CR LF, then runs the channel's flush step.
void WriteLineEnd(TextChannel& channel);

// Returns when PendingIoError is 0; otherwise raises the I/O failure at the
// caller's address and does not return.
void CheckIo();

// Writes the text and a line end on StandardOutput, then CheckIo.
void WriteLine(std::string_view text);

// Writes what is pending and runs the close step.
void CloseChannel(TextChannel& channel);
