#include "runtime/exceptions.h"

#include <cstring>

Exception::Exception(std::string_view message) {
  std::size_t length = message.size() < kMessageCapacity ? message.size() : kMessageCapacity - 1;
  std::memcpy(MessageText, message.data(), length);
  MessageText[length] = '\0';
}

// The storage belongs to the runtime's reserve, not to the heap.
void EHeapException::FreeInstance() {
  if (MayRelease) this->~EHeapException();
}
