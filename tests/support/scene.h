// The shape of most update runs, for tests that break them: a source newer
// than its old copy in a directory destination, and the checks that nothing
// was lost.
#pragma once

#include <string>

#include "support/text.h"

namespace test {

// In `root`: the source `report.txt` and the directory `backup` holding an
// older `report.txt`. Old and new contents differ in every block and in
// size, so a partial or mixed copy never passes for either.
struct Scene {
  explicit Scene(std::string root, std::size_t newSize = 64 * 1024);

  // Puts both files back as they were made, and nothing else in `backup`.
  void Reset() const;
  // Empty when `backup` holds exactly `report.txt`, byte for byte the old or
  // the new file; otherwise what is wrong. `isNew` tells which it was.
  std::string CheckBackup(bool* isNew = nullptr) const;

  std::string root;
  std::string source;       // root/report.txt
  std::string backup;       // root/backup
  std::string destination;  // root/backup/report.txt
  std::string newData;
  std::string oldData;
  long long newTime;
  long long oldTime;
};

// Bytes that differ from those of every other seed at every offset.
std::string PatternBytes(std::size_t size, unsigned seed);

}  // namespace test
