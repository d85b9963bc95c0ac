// The copy's new file beside the destination cannot be redirected by a link
// that someone planted in the destination's directory, and the copy writes
// no name that another user could guess. Shown on the system calls the run
// really makes (strace), for an unnamed new file and for the named one that
// a file system without unnamed files gets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/scene.h"
#include "support/trace.h"

namespace {

using test::RunTool;

using test::Scene;

struct TracedCopy {
  test::RunResult result;
  std::vector<std::string> created;  // names made in a directory, in order
  std::vector<std::string> unsafe;   // creating opens without O_EXCL
  bool named = false;                // a named new file was made
};

// Runs fault_run (with `fault`, "" for none) under strace and reads which
// names the run created, and how.
TracedCopy RunTracedCopy(const Scene& scene, const std::string& fault) {
  test::TempDir traceDir;
  std::string trace = traceDir / "trace";
  test::RunOptions options;
  options.cwd = scene.root;
  options.env = {"TANDREL_FAULT=" + fault};
  TracedCopy copy;
  copy.result = test::Run({"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,linkat,renameat",
                           "-s", "4096", "-o", trace, "--", test::TestProgramPath("fault_run"),
                           "report.txt", "backup"},
                          options);
  static const std::regex open(R"re(openat\([^,]+, "([^"]*)", ([A-Z_|]+))re");
  static const std::regex link(R"re(linkat\([^,]+, "[^"]*", [^,]+, "([^"]*)")re");
  static const std::regex rename(R"re(renameat2?\([^,]+, "([^"]*)", [^,]+, "([^"]*)")re");
  std::istringstream lines(test::ReadFileText(trace));
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (line.find("= -1") != std::string::npos) continue;  // failed calls made nothing
    if (std::regex_search(line, m, open) && m[2].str().find("O_CREAT") != std::string::npos) {
      copy.created.push_back(m[1]);
      copy.named = true;
      if (m[2].str().find("O_EXCL") == std::string::npos) copy.unsafe.push_back(line);
    } else if (std::regex_search(line, m, link)) {
      copy.created.push_back(m[1]);
    }
  }
  return copy;
}

// Names that a careless copy might use for its new file.
const std::vector<std::string> kGuessable = {".report.txt.tmp", "report.txt.tmp", "report.txt~",
                                             ".report.txt.swp", "#report.txt#", ".tandrel",
                                             ".tandrel-tmp"};

// Symbolic links at `names` in the backup directory, each to a file of its
// own outside it that must never change.
std::vector<std::string> PlantLinks(const Scene& scene, const std::vector<std::string>& names,
                                    const std::string& victims) {
  std::vector<std::string> planted;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "report.txt" || names[i].find('/') != std::string::npos) continue;
    std::string victim = victims + "/victim" + std::to_string(i);
    test::WriteFileText(victim, "precious");
    if (::symlink(victim.c_str(), (scene.backup + "/" + names[i]).c_str()) == 0) {
      planted.push_back(names[i]);
    }
  }
  return planted;
}

void CheckNothingRedirected(const Scene& scene, const std::vector<std::string>& planted,
                            const std::string& victims, const TracedCopy& copy) {
  for (size_t i = 0; i < planted.size(); ++i) {
    char target[4096];
    ssize_t n = ::readlink((scene.backup + "/" + planted[i]).c_str(), target, sizeof target);
    EXPECT_GT(n, 0) << "the planted link " << planted[i] << " was replaced";
  }
  for (const std::string& name : test::ListDir(victims)) {
    EXPECT_EQ(test::ReadFileText(victims + "/" + name), "precious") << name << " was written";
  }
  EXPECT_TRUE(copy.unsafe.empty()) << "created without O_EXCL: " << copy.unsafe.front();
  const std::string data = test::ReadFileText(scene.destination);
  const bool isNew = data == scene.newData;
  EXPECT_TRUE(isNew || data == scene.oldData) << "the destination is neither file";
  EXPECT_EQ(copy.result.exitCode, isNew ? 0 : 4);
}

TEST(CopySecurityTest, PlantedLinksRedirectNothingAndNoNameRepeats) {
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  test::TempDir dir;
  test::TempDir victims;
  Scene scene(dir.path());

  // The unnamed new file, twice: the second run meets links at every name
  // the first one made, and at the usual guesses.
  TracedCopy first = RunTracedCopy(scene, "");
  ASSERT_EQ(first.result.exitCode, 0);
  ASSERT_FALSE(first.created.empty()) << "no name was made at all";
  scene.Reset();
  std::vector<std::string> names = first.created;
  names.insert(names.end(), kGuessable.begin(), kGuessable.end());
  std::vector<std::string> planted = PlantLinks(scene, names, victims.path());
  TracedCopy second = RunTracedCopy(scene, "");
  CheckNothingRedirected(scene, planted, victims.path(), second);
  EXPECT_EQ(second.result.exitCode, 0);
  for (const std::string& name : second.created) {
    if (name != "report.txt") {
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    }
  }

  // A file system without unnamed files: each open the copy makes is in
  // turn refused as such a file system refuses the unnamed one. Where the
  // copy then falls back to a named file, that name is new, made with
  // O_EXCL, and no planted link turns it elsewhere.
  int namedRuns = 0;
  std::set<std::string> seen(names.begin(), names.end());
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("openat " + std::to_string(n) + " refused");
    for (const std::string& name : test::ListDir(scene.backup)) {
      if (name != "report.txt") ::unlink((scene.backup + "/" + name).c_str());
    }
    scene.Reset();
    planted = PlantLinks(scene, std::vector<std::string>(seen.begin(), seen.end()),
                         victims.path());
    TracedCopy run = RunTracedCopy(scene, "openat:" + std::to_string(n) + ":95");
    CheckNothingRedirected(scene, planted, victims.path(), run);
    if (!run.named) continue;
    ++namedRuns;
    for (const std::string& name : run.created) {
      if (name == "report.txt") continue;
      EXPECT_EQ(seen.count(name), 0u) << "the name " << name << " came again";
      seen.insert(name);
    }
  }
  EXPECT_GT(namedRuns, 0) << "no run fell back to a named new file";
}

}  // namespace

namespace {

// The output of a shell command.
std::string ShellOut(const std::string& command) {
  test::RunOptions options;
  options.otherProgram = true;
  return test::Run({"/bin/sh", "-c", command}, options).out;
}

constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

constexpr const char* kSysctlLock = "/run/lock/tandrel-sysctl.lock";

// Sets fs.protected_symlinks for the life of a scope. The setting is the
// whole machine's: other test runs, of this build or another, may set and
// put it back at the same time, so each holds a lock of the machine's
// (flock on a file in /run/lock) from before it reads the old value until
// it has put it back.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    lock_ = ::open(kSysctlLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return;
    saved_ = ShellOut("cat /proc/sys/fs/protected_symlinks 2>/dev/null");
    if (!saved_.empty() && saved_.back() == '\n') saved_.pop_back();
    set_ = !saved_.empty() && test::Shell("echo 1 > /proc/sys/fs/protected_symlinks") == 0;
  }
  ~ProtectedSymlinks() {
    if (set_) test::Shell("echo " + saved_ + " > /proc/sys/fs/protected_symlinks");
    if (lock_ >= 0) ::close(lock_);
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
  bool set() const { return set_; }

 private:
  int lock_ = -1;
  std::string saved_;
  bool set_ = false;
};

// A link that another user planted in a sticky, world-writable directory
// (as in /tmp) is one the kernel refuses to follow for root: so does the
// copy, which writes nothing through it.
TEST(CopyLinkGuardTest, LinkPlantedInAStickyDirectoryIsRefused) {
  ProtectedSymlinks guard;
  if (!guard.set()) TANDREL_SKIP("needs root: cannot set fs.protected_symlinks");
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string sticky = dir / "shared";
  ::mkdir(sticky.c_str(), 0);
  ::chmod(sticky.c_str(), 01777);
  test::WriteFileText(dir / "source", "secret data");
  const std::string victim = sticky + "/victim";
  test::WriteFileText(victim, "precious");
  ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
  if (test::Shell(std::string(kAsNobody) + "ln -s victim " + sticky + "/link") != 0) {
    TANDREL_SKIP("needs root: setpriv cannot run as another user");
  }
  test::RunResult run = RunTool({dir / "source", sticky + "/link"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(test::ReadFileText(victim), "precious");
  EXPECT_EQ(test::ListDir(sticky), (std::vector<std::string>{"link", "victim"}));
}

// Whether /proc/locks shows a process waiting for a lock on `path`.
bool SomeoneWaitsFor(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::istringstream locks(test::ReadFileText("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// While another run holds the machine's lock, the setting is not touched.
TEST(CopyLinkGuardTest, TheSettingWaitsForTheMachineLock) {
  const int held = ::open(kSysctlLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> done{false};
  bool set = false;
  std::thread other([&] {
    {
      ProtectedSymlinks guard;
      set = guard.set();
    }
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waited = false;
  while (!done && !(waited = SomeoneWaitsFor(kSysctlLock)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(done) << "the setting was changed while another run held the lock";
  EXPECT_TRUE(waited);
  ::close(held);
  other.join();
  if (!set) TANDREL_SKIP("needs root: cannot set fs.protected_symlinks");
}

// On a nosymfollow mount no link is followed, by the copy neither.
TEST(CopyLinkGuardTest, NoLinkIsFollowedOnANosymfollowMount) {
  test::Mount dir(1 << 20, MS_NOSYMFOLLOW);
  TANDREL_SKIP_UNLESS_MOUNTED(dir);
  test::TempDir sourceDir;
  test::WriteFileText(sourceDir / "source", "new");
  test::WriteFileText(dir / "file", "old");
  ::symlink("file", (dir / "link").c_str());
  test::RunResult run = RunTool({sourceDir / "source", dir / "link"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(test::ReadFileText(dir / "file"), "old");
}

// A replaced file keeps its access ACL and its other extended attributes:
// a user whom the ACL shut out cannot read the new data through the group.
TEST(CopyAclTest, ReplacedFileKeepsItsAclAndAttributes) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string dest = dir / "dest";
  test::WriteFileText(dir / "source", "new secret");
  test::SetMtime(dir / "source", 1700000000);
  test::WriteFileText(dest, "old secret");
  test::SetMtime(dest, 1600000000);
  ASSERT_EQ(::chown(dest.c_str(), 0, 65534), 0);
  if (test::Shell("setfacl -m u:65534:---,g::r--,m::rw- " + dest +
                  " && setfattr -n user.note -v kept " + dest) != 0) {
    TANDREL_SKIP("no ACLs or extended attributes here");
  }
  const std::string acl = ShellOut("getfacl -cp " + dest);
  ASSERT_EQ(test::Shell(std::string(kAsNobody) + "cat " + dest + " >/dev/null 2>&1"), 1);

  EXPECT_EQ(RunTool({dir / "source", dest}).exitCode, 0);
  EXPECT_EQ(test::ReadFileText(dest), "new secret");
  EXPECT_EQ(ShellOut("getfacl -cp " + dest), acl);
  EXPECT_EQ(ShellOut("getfattr --absolute-names --only-values -n user.note " + dest), "kept");
  EXPECT_NE(test::Shell(std::string(kAsNobody) + "cat " + dest + " >/dev/null 2>&1"), 0);
}

}  // namespace
