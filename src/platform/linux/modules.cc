// The loaded objects of the process: which one holds an address, and its
// file. The list is copied into fixed storage on first use, which may be a
// failure report inside a signal handler: dl_iterate_phdr allocates nothing,
// and its lock is a recursive one that only this process's one thread takes,
// so even a fault inside the loader's own walk cannot deadlock it. A fault
// during the copy itself finds the list empty rather than walking it again.
// Nothing is loaded after start, so the copy stays true.
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

struct LoadedModule {
  std::uintptr_t base;  // the ELF header: first loaded byte
  std::uintptr_t end;   // one past the last loaded byte
  char path[512];       // empty for the program itself
};

constexpr int kModuleLimit = 32;
LoadedModule modules[kModuleLimit];
int moduleCount = 0;
// 0 not yet listed, 1 listing, 2 listed.
volatile int listState = 0;

int AddModule(dl_phdr_info* info, std::size_t, void*) {
  if (moduleCount == kModuleLimit) return 1;
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + segment.p_vaddr - segment.p_offset;
    if (start < low) low = start;
    if (info->dlpi_addr + segment.p_vaddr + segment.p_memsz > high) {
      high = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
    }
  }
  if (high == 0) return 0;
  LoadedModule& module = modules[moduleCount];
  module.base = low;
  module.end = high;
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  std::strncpy(module.path, name, sizeof module.path - 1);
  module.path[sizeof module.path - 1] = '\0';
  ++moduleCount;  // counted once whole
  return 0;
}

// Not before main: a run that reports nothing never pays for the list.
void ListModules() {
  if (listState != 0) return;
  listState = 1;
  dl_iterate_phdr(AddModule, nullptr);
  listState = 2;
}

const LoadedModule* ModuleHolding(std::uintptr_t address) {
  ListModules();
  for (int i = 0; i < moduleCount; ++i) {
    if (address >= modules[i].base && address < modules[i].end) return &modules[i];
  }
  return nullptr;
}

DWORD StorePath(const char* path, std::size_t length, LPSTR buffer, DWORD size) {
  DWORD stored = length < size ? static_cast<DWORD>(length) : size - 1;
  std::memcpy(buffer, path, stored);
  buffer[stored] = '\0';
  return stored;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  const LoadedModule* found = nullptr;
  if (module != nullptr && module != GetModuleHandleA(nullptr)) {
    found = ModuleHolding(reinterpret_cast<std::uintptr_t>(module));
    if (found == nullptr || found->base != reinterpret_cast<std::uintptr_t>(module) ||
        found->path[0] == '\0') {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return StorePath(found->path, std::strlen(found->path), buffer, size);
  }
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  return StorePath(path, static_cast<std::size_t>(length), buffer, size);
}

std::size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info,
                         std::size_t size) {
  if (info == nullptr || size < sizeof *info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t page = value & ~static_cast<std::uintptr_t>(0xFFF);
  *info = {};
  info->BaseAddress = reinterpret_cast<void*>(page);
  const LoadedModule* module = ModuleHolding(value);
  if (module == nullptr) {
    info->State = MEM_FREE;
    info->RegionSize = 0x1000;
    return sizeof *info;
  }
  info->AllocationBase = reinterpret_cast<void*>(module->base);
  info->RegionSize = module->end - page;
  info->State = MEM_COMMIT;
  return sizeof *info;
}
