// Where this program is loaded and where its functions lie in it, learned
// without the product: the load base from the system's own list of the
// process's mappings or modules (/proc/self/maps on Linux, the tool-help
// snapshot on Windows), and a function's offset from the symbol table of the
// program's file (ELF or PE/COFF), read here. Header-only, so that the
// failure programs link it without the test support.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// No streams on Linux: the musl build of the failure program has none.
namespace test::image {

#if !defined(_WIN32)
inline std::string ReadFile(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// One line of /proc/self/maps: its range and the inode of the file mapped.
struct Mapping {
  std::uintptr_t start, end;
  unsigned long inode;
};

inline std::vector<Mapping> Mappings() {
  std::vector<Mapping> mappings;
  const std::string maps = ReadFile("/proc/self/maps");
  for (std::size_t at = 0; at < maps.size();) {
    std::size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    // start-end perms offset device inode path
    char* next = nullptr;
    Mapping mapping{};
    mapping.start = std::strtoull(line.c_str(), &next, 16);
    mapping.end = std::strtoull(next + 1, &next, 16);
    for (int field = 0; field < 3; ++field) {
      while (*next == ' ') ++next;
      while (*next != ' ' && *next != '\0') ++next;
    }
    mapping.inode = std::strtoul(next, nullptr, 10);
    mappings.push_back(mapping);
  }
  return mappings;
}
#endif

template <typename T>
bool ReadAt(const std::string& file, std::uint64_t at, T& value) {
  if (at > file.size() || file.size() - at < sizeof value) return false;
  std::memcpy(&value, file.data() + at, sizeof value);
  return true;
}

#if defined(_WIN32)

// The bytes of the program's own file, found by its wide name: a name
// beyond the ANSI code page has none that opens it.
inline std::string ProgramBytes() {
  wchar_t path[32768];
  DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  std::string bytes;
  if (length == 0 || length >= 32768) return bytes;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// The first module of a tool-help snapshot of this process is its program.
inline std::uintptr_t LoadBase() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32 entry;
  entry.dwSize = sizeof entry;
  std::uintptr_t base = 0;
  if (Module32First(snapshot, &entry)) base = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
  CloseHandle(snapshot);
  return base;
}

// Whether `address` lies in a module of the process.
inline bool InSomeModule(const void* address) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  MODULEENTRY32 entry;
  entry.dwSize = sizeof entry;
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  bool found = false;
  for (BOOL more = Module32First(snapshot, &entry); more && !found; more = Module32Next(snapshot, &entry)) {
    const auto base = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
    found = value >= base && value - base < entry.modBaseSize;
  }
  CloseHandle(snapshot);
  return found;
}

// The relative virtual address of the one function symbol whose name holds
// `part`, from the COFF symbol table of the PE file's bytes; 0 when there is
// not exactly one.
inline std::uintptr_t SymbolOffset(const std::string& file, const std::string& part) {
  std::uint32_t peAt = 0;
  if (!ReadAt(file, 0x3C, peAt)) return 0;
  IMAGE_FILE_HEADER header;
  if (!ReadAt(file, peAt + 4, header) || header.PointerToSymbolTable == 0) return 0;
  const std::uint64_t sectionsAt = peAt + 4 + sizeof header + header.SizeOfOptionalHeader;
  const std::uint64_t stringsAt =
      header.PointerToSymbolTable + std::uint64_t{header.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
  std::uintptr_t found = 0;
  int matches = 0;
  for (DWORD i = 0; i < header.NumberOfSymbols; ++i) {
    IMAGE_SYMBOL symbol;
    if (!ReadAt(file, header.PointerToSymbolTable + std::uint64_t{i} * IMAGE_SIZEOF_SYMBOL, symbol)) {
      return 0;
    }
    const std::uint32_t auxiliary = symbol.NumberOfAuxSymbols;
    std::string name;
    if (symbol.N.Name.Short != 0) {
      name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                  strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
    } else if (stringsAt + symbol.N.Name.Long < file.size()) {
      name = file.c_str() + stringsAt + symbol.N.Name.Long;
    }
    const bool function = (symbol.Type >> 4) == IMAGE_SYM_DTYPE_FUNCTION || symbol.Type == 0x20;
    if (function && symbol.SectionNumber > 0 && name.find(part) != std::string::npos) {
      IMAGE_SECTION_HEADER section;
      if (!ReadAt(file, sectionsAt + std::uint64_t(symbol.SectionNumber - 1) * sizeof section, section)) {
        return 0;
      }
      found = section.VirtualAddress + symbol.Value;
      ++matches;
    }
    i += auxiliary;
  }
  return matches == 1 ? found : 0;
}

#else

inline std::string ProgramBytes() { return ReadFile("/proc/self/exe"); }

// The lowest mapping of the program's file.
inline std::uintptr_t LoadBase() {
  struct stat program;
  if (::stat("/proc/self/exe", &program) != 0) return 0;
  std::uintptr_t base = 0;
  for (const Mapping& mapping : Mappings()) {
    if (mapping.inode != program.st_ino) continue;
    if (base == 0 || mapping.start < base) base = mapping.start;
  }
  return base;
}

// Whether `address` lies in a mapping of a file (a loaded object).
inline bool InSomeModule(const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  for (const Mapping& mapping : Mappings()) {
    if (mapping.inode != 0 && value >= mapping.start && value < mapping.end) return true;
  }
  return false;
}

// The offset from the load base of the one function symbol whose name
// holds `part`, from the symbol table of the ELF file's bytes: its value
// less the lowest address that the file's loaded segments map its start to;
// 0 when there is not exactly one.
inline std::uintptr_t SymbolOffset(const std::string& file, const std::string& part) {
  Elf64_Ehdr header;
  if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return 0;
  std::uint64_t low = UINT64_MAX;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!ReadAt(file, header.e_phoff + std::uint64_t(i) * header.e_phentsize, segment)) return 0;
    if (segment.p_type == PT_LOAD && segment.p_vaddr - segment.p_offset < low) {
      low = segment.p_vaddr - segment.p_offset;
    }
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (int i = 0; i < header.e_shnum; ++i) {
    if (!ReadAt(file, header.e_shoff + std::uint64_t(i) * header.e_shentsize, sections[i])) return 0;
  }
  std::uint64_t found = 0;
  int matches = 0;
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[table.sh_link];
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!ReadAt(file, table.sh_offset + at, symbol)) return 0;
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
      if (symbol.st_name >= strings.sh_size) continue;
      const char* name = file.c_str() + strings.sh_offset + symbol.st_name;
      if (std::strstr(name, part.c_str()) == nullptr) continue;
      found = symbol.st_value - low;
      ++matches;
    }
  }
  return matches == 1 ? static_cast<std::uintptr_t>(found) : 0;
}

#endif

}  // namespace test::image
