#include "runtime/files.h"

TFileStamp FileStamp(const std::string&) { return kNoStamp; }
bool FileIsPresent(const std::string& path) { return FileStamp(path) != kNoStamp; }
std::int32_t FindFirstEntry(const std::string&, std::uint32_t, TSearchRec&) { return 2; }
std::int32_t TakeMatchingEntry(TSearchRec&) { return 18; }
void EndSearch(TSearchRec&) {}
