// The file search over the wide calls: every name Windows can hold, paths of
// any length, and links reported by what they lead to.
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/copy_internal.h"
#include "platform/win32/text.h"

namespace {

struct Search {
  HANDLE find;
  // A single name, no pattern: its entry describes the file itself.
  bool single;
  // The pattern up to its last separator, as the program wrote it: the
  // directory that holds every entry found.
  std::string directory;
};

// No wildcard in the last component.
bool IsSingleName(std::string_view pattern) {
  const std::size_t last = pattern.find_last_of("\\/:");
  const std::string_view name = last == std::string_view::npos ? pattern : pattern.substr(last + 1);
  return name.find_first_of("*?") == std::string_view::npos;
}

std::string DirectoryOfPattern(std::string_view pattern) {
  const std::size_t last = pattern.find_last_of("\\/:");
  return last == std::string_view::npos ? std::string() : std::string(pattern.substr(0, last + 1));
}

// What the directory entry says is not always the file's own. A symbolic
// link or junction reports the link itself, whose time never changes when
// its target is edited; and NTFS updates the entry's times only for the
// link the change went through, so a file with hard links may show in one
// directory the time it had before an edit through another. Attributes,
// times and size are read through a handle to the file instead: for links
// always, for a single name looked up (a pattern keeps what the search
// says, at one open per entry that would be too dear). False for a link that
// leads nowhere, which counts as a name that is not there.
bool Follow(const std::string& directory, bool single, const WIN32_FIND_DATAW& found,
            TFindData* entry) {
  const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && !single) return true;
  const std::wstring path =
      win32::LongPathForm(win32::WideFromText(directory + win32::TextFromWide(found.cFileName)));
  HANDLE target = win32::copyCalls.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    // Other reparse points (placeholders of cloud files, deduplicated
    // files) are files of their own: they keep what the search says.
    return !link || !IsReparseTagNameSurrogate(found.dwReserved0);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL read = win32::copyCalls.GetFileInformationByHandle(target, &info);
  win32::copyCalls.CloseHandle(target);
  if (!read) return !link || !IsReparseTagNameSurrogate(found.dwReserved0);
  entry->dwFileAttributes = info.dwFileAttributes;
  entry->ftCreationTime = info.ftCreationTime;
  entry->ftLastAccessTime = info.ftLastAccessTime;
  entry->ftLastWriteTime = info.ftLastWriteTime;
  entry->nFileSizeHigh = info.nFileSizeHigh;
  entry->nFileSizeLow = info.nFileSizeLow;
  return true;
}

bool Fill(const Search& search, const WIN32_FIND_DATAW& found, TFindData* entry) {
  entry->dwFileAttributes = found.dwFileAttributes;
  entry->ftCreationTime = found.ftCreationTime;
  entry->ftLastAccessTime = found.ftLastAccessTime;
  entry->ftLastWriteTime = found.ftLastWriteTime;
  entry->nFileSizeHigh = found.nFileSizeHigh;
  entry->nFileSizeLow = found.nFileSizeLow;
  const std::size_t length =
      win32::TextFromWide(found.cFileName, entry->cFileName, sizeof entry->cFileName - 1);
  entry->cFileName[length < sizeof entry->cFileName ? length : sizeof entry->cFileName - 1] = '\0';
  return Follow(search.directory, search.single, found, entry);
}

// The next entry that Fill accepts, from the one in `found` on.
bool Take(Search& search, WIN32_FIND_DATAW& found, TFindData* entry) {
  while (!Fill(search, found, entry)) {
    if (!win32::copyCalls.FindNextFileW(search.find, &found)) return false;
  }
  return true;
}

}  // namespace

HANDLE FindFirstText(LPCSTR pattern, TFindData* entry) {
  auto* search = new (std::nothrow) Search{INVALID_HANDLE_VALUE, false, {}};
  if (search == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  search->directory = DirectoryOfPattern(pattern);
  search->single = IsSingleName(pattern);
  WIN32_FIND_DATAW found;
  search->find = win32::copyCalls.FindFirstFileW(win32::LongPathForm(win32::WideFromText(pattern)).c_str(), &found);
  if (search->find == INVALID_HANDLE_VALUE) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  if (!Take(*search, found, entry)) {
    const DWORD error = GetLastError();
    win32::copyCalls.FindClose(search->find);
    delete search;
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextText(HANDLE handle, TFindData* entry) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& search = *static_cast<Search*>(handle);
  WIN32_FIND_DATAW found;
  if (!win32::copyCalls.FindNextFileW(search.find, &found)) return FALSE;
  return Take(search, found, entry) ? TRUE : FALSE;
}

BOOL FindCloseText(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* search = static_cast<Search*>(handle);
  const BOOL closed = win32::copyCalls.FindClose(search->find);
  delete search;
  return closed;
}

bool IsExistingDirectory(LPCSTR path) {
  const DWORD attributes = win32::copyCalls.GetFileAttributesW(win32::LongPathForm(win32::WideFromText(path)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
