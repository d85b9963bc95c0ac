// Code-page facts on POSIX: the ANSI code page is the code set named by the
// locale environment, read once per process as Windows fixes it at start.
// The locale itself need not be installed; only its name counts.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/codepage.h"
#include "platform/platform.h"

namespace posix {

namespace {

struct DoubleByteCodeSet {
  const char* name;  // upper case, without dashes and underscores
  BYTE ranges[4];    // (first, last) pairs, a zero pair when unused
};

constexpr DoubleByteCodeSet kDoubleByteCodeSets[] = {
    {"SJIS", {0x81, 0x9F, 0xE0, 0xFC}},       {"SHIFTJIS", {0x81, 0x9F, 0xE0, 0xFC}},
    {"CP932", {0x81, 0x9F, 0xE0, 0xFC}},      {"WINDOWS31J", {0x81, 0x9F, 0xE0, 0xFC}},
    {"GBK", {0x81, 0xFE, 0, 0}},              {"CP936", {0x81, 0xFE, 0, 0}},
    {"GB2312", {0x81, 0xFE, 0, 0}},           {"EUCKR", {0x81, 0xFE, 0, 0}},
    {"CP949", {0x81, 0xFE, 0, 0}},            {"UHC", {0x81, 0xFE, 0, 0}},
    {"BIG5", {0x81, 0xFE, 0, 0}},             {"BIG5HKSCS", {0x81, 0xFE, 0, 0}},
    {"CP950", {0x81, 0xFE, 0, 0}},
};

// The locale that governs character types, by the usual precedence; an
// empty variable counts as unset.
const char* CharacterLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// "ja_JP.Shift_JIS@mod" gives "SHIFTJIS"; a locale without a code set
// gives the empty text.
std::string NormalizedCodeSet(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return "";
  std::string codeSet;
  for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
    if (*p == '-' || *p == '_') continue;
    codeSet += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return codeSet;
}

const DoubleByteCodeSet* FindDoubleByteCodeSet() {
  std::string codeSet = NormalizedCodeSet(CharacterLocale());
  for (const DoubleByteCodeSet& entry : kDoubleByteCodeSets) {
    if (codeSet == entry.name) return &entry;
  }
  return nullptr;
}

struct AnsiCodePage {
  bool read = false;
  const DoubleByteCodeSet* doubleByte = nullptr;  // null when single-byte
  std::bitset<256> lead;
};

AnsiCodePage codePage;

const AnsiCodePage& CodePage() {
  if (!codePage.read) ReadAnsiCodePage();
  return codePage;
}

}  // namespace

void ReadAnsiCodePage() {
  codePage.doubleByte = FindDoubleByteCodeSet();
  codePage.lead.reset();
  if (const DoubleByteCodeSet* codeSet = codePage.doubleByte) {
    const BYTE* ranges = codeSet->ranges;
    for (std::size_t pair = 0; pair < sizeof codeSet->ranges && (ranges[pair] | ranges[pair + 1]);
         pair += 2) {
      for (unsigned byte = ranges[pair]; byte <= ranges[pair + 1]; ++byte) codePage.lead.set(byte);
    }
  }
  codePage.read = true;
}

void AnsiLeadBytes(BYTE (&ranges)[MAX_LEADBYTES]) {
  std::memset(ranges, 0, sizeof ranges);
  if (const DoubleByteCodeSet* codeSet = CodePage().doubleByte) {
    std::memcpy(ranges, codeSet->ranges, sizeof codeSet->ranges);
  }
}

const std::bitset<256>& AnsiLeadByteSet() { return CodePage().lead; }

}  // namespace posix

int GetSystemMetrics(int index) {
  if (index != SM_DBCSENABLED) return 0;
  return posix::CodePage().doubleByte != nullptr ? 1 : 0;
}

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
  if (codePage != CP_ACP || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *info = {};
  posix::AnsiLeadBytes(info->LeadByte);
  info->MaxCharSize = info->LeadByte[0] != 0 ? 2 : 1;
  info->DefaultChar[0] = '?';
  return 1;
}
