// The loaded objects of the process: which one holds an address, and its
// file. A failure report asks this from a signal handler, where the loader's
// list may not be walked (dl_iterate_phdr takes a lock), so the list is
// copied into fixed storage once, before any report can need it.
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
bool modulesListed = false;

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
  LoadedModule& module = modules[moduleCount++];
  module.base = low;
  module.end = high;
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  std::strncpy(module.path, name, sizeof module.path - 1);
  module.path[sizeof module.path - 1] = '\0';
  return 0;
}

void ListModules() {
  if (modulesListed) return;
  dl_iterate_phdr(AddModule, nullptr);
  modulesListed = true;
}

// Before main, in static and dynamic builds alike; nothing is loaded later.
__attribute__((constructor)) void ListModulesAtStart() { ListModules(); }

const LoadedModule* ModuleHolding(std::uintptr_t address) {
  ListModules();
  for (int i = 0; i < moduleCount; ++i) {
    if (address >= modules[i].base && address < modules[i].end) return &modules[i];
  }
  return nullptr;
}

DWORD StoreWindowsPath(const char* path, std::size_t length, LPSTR buffer, DWORD size) {
  DWORD stored = length < size ? static_cast<DWORD>(length) : size - 1;
  for (DWORD i = 0; i < stored; ++i) buffer[i] = path[i] == '/' ? '\\' : path[i];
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
    return StoreWindowsPath(found->path, std::strlen(found->path), buffer, size);
  }
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  return StoreWindowsPath(path, static_cast<std::size_t>(length), buffer, size);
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
