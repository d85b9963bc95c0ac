#include "runtime/paths.h"

bool DoubleByteSystem = false;
std::bitset<256> LeadByteSet;

void InitLeadByteSet() {}
TByteKind ByteKindAt(const std::string&, std::int32_t) { return TByteKind::Single; }
std::int32_t LastSeparatorIndex(const std::string&, const std::string&) { return 0; }
std::string FileNamePart(const std::string& path) { return path; }
std::string DirectoryPart(const std::string&) { return ""; }
std::string Substring(const std::string&, std::int32_t, std::int32_t) { return ""; }
