/*
 * Builds the update scene: a newer source, an older copy in backup, and checks on what backup
 * holds afterwards.
 */
#include "support/scene.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "support/process.h"

namespace test {

// A linear congruential sequence supplies the high nibble of each byte and the seed its low
// nibble, so seeds 1 and 2 give bytes ending in 0x1 and 0x2.
std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // The seed in the low bits keeps two patterns apart at every offset.
    bytes[i] = static_cast<char>(((state >> 16) & 0xF0) | (seed & 0x0F));
  }
  return bytes;
}

// Old data is newSize / 2 + 1 bytes, 32769 for 64 KiB, so it never matches the new size.
Scene::Scene(std::string rootDir, std::size_t newSize)
    : root(std::move(rootDir)),
      source(root + "/report.txt"),
      backup(root + "/backup"),
      destination(backup + "/report.txt"),
      newData(PatternBytes(newSize, 1)),
      oldData(PatternBytes(newSize / 2 + 1, 2)),
      newTime(LocalTime(2021, 6, 1, 12)),
      oldTime(LocalTime(2020, 6, 1, 12)) {
  ::mkdir(backup.c_str(), 0755);
  Reset();
}

// Files in backup are removed before both files are written again and given their times.
void Scene::Reset() const {
  for (const std::string& name : ListDir(backup)) std::remove((backup + "/" + name).c_str());
  WriteFileText(source, newData);
  SetMtime(source, newTime);
  WriteFileText(destination, oldData);
  ::chmod(destination.c_str(), 0644);
  SetMtime(destination, oldTime);
}

std::string Scene::CheckBackup(bool* isNew) const {
  std::vector<std::string> names = ListDir(backup);
  if (names != std::vector<std::string>{"report.txt"}) {
    std::string listed;
    for (const std::string& name : names) listed += " '" + name + "'";
    return "backup holds:" + listed;
  }
  std::string data = ReadFileText(destination);
  if (isNew != nullptr) *isNew = data == newData;
  // A file equal to neither, such as a partial copy, reports its size.
  if (data == newData || data == oldData) return "";
  return "backup/report.txt is neither file whole (" + std::to_string(data.size()) + " bytes)";
}

}  // namespace test
