// The output file on real files in a temporary folder: what reaches the disk
// when, and what an abandoned or failed run leaves behind.
#include "operations/outputfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/console.h"
#include "support/process.h"
#include "support/wait.h"

namespace trelkin {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

std::set<std::string> Entries(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReportCleanup({nullptr, [this] { out_.Abandon(); }, [this] { return out_.TakeIoError(); }});
  }
  void TearDown() override {
    out_.Abandon();
    SetReportCleanup({});
  }
  TempDir dir_;
  OutputFile out_;
};

TEST_F(OutputFileTest, CreatedFileGetsCrLfLinesAtOnceAndNeverTakesAnExistingName) {
  const std::string path = dir_.File("new.wpt");
  ASSERT_TRUE(out_.Create(path));
  EXPECT_TRUE(out_.Created());
  EXPECT_FALSE(out_.Appending());
  out_.WriteLine("; header");
  // On disk before the file is closed: a crash keeps what was received.
  EXPECT_EQ(ReadFile(path), "; header\r\n");
  out_.WriteLine("$PMGNCMD,END*3D");
  ASSERT_TRUE(out_.Close());
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_EQ(ReadFile(path), "; header\r\n$PMGNCMD,END*3D\r\n");

  // A name that appeared after the existence test is refused, not emptied.
  EXPECT_FALSE(out_.Create(path));
  EXPECT_EQ(out_.TakeIoError(), EEXIST);
  EXPECT_EQ(out_.TakeIoError(), 0);
  EXPECT_EQ(ReadFile(path), "; header\r\n$PMGNCMD,END*3D\r\n");
}

TEST_F(OutputFileTest, ExistenceIsDecidedByTheFileSystemNotByReadability) {
  EXPECT_FALSE(OutputFileExists(dir_.File("missing")));
  dir_.Write("locked.wpt", "old");
  chmod(dir_.File("locked.wpt").c_str(), 0);
  EXPECT_TRUE(OutputFileExists(dir_.File("locked.wpt")));
  ASSERT_EQ(symlink("nowhere", dir_.File("dangling").c_str()), 0);
  EXPECT_TRUE(OutputFileExists(dir_.File("dangling")));
  std::filesystem::create_directory(dir_.File("folder"));
  EXPECT_TRUE(OutputFileExists(dir_.File("folder")));
}

TEST_F(OutputFileTest, AbandonDeletesOnlyWhatThisRunCreated) {
  const std::string created = dir_.File("created.wpt");
  ASSERT_TRUE(out_.Create(created));
  out_.WriteLine("partial");
  out_.Abandon();
  EXPECT_FALSE(dir_.Exists("created.wpt"));

  dir_.Write("kept.wpt", "old\r\n");
  ASSERT_TRUE(out_.Append(dir_.File("kept.wpt")));
  EXPECT_TRUE(out_.Appending());
  EXPECT_FALSE(out_.Created());
  out_.WriteLine("appended");
  out_.Abandon();
  EXPECT_EQ(dir_.Read("kept.wpt"), "old\r\nappended\r\n");

  ASSERT_TRUE(out_.OpenRead(dir_.File("kept.wpt")));
  out_.Abandon();
  EXPECT_EQ(dir_.Read("kept.wpt"), "old\r\nappended\r\n");
}

TEST_F(OutputFileTest, AppendEndsAnUnfinishedLastLineFirst) {
  // Without the line end the first appended header would be joined to the
  // old file's last sentence and damage it.
  struct Case {
    std::string old, expected;
  } cases[] = {
      {"$PMGNWPL,A*00", "$PMGNWPL,A*00\r\nnew\r\n"},
      {"$PMGNWPL,A*00\r\n", "$PMGNWPL,A*00\r\nnew\r\n"},
      {"$PMGNWPL,A*00\n", "$PMGNWPL,A*00\nnew\r\n"},
      {"$PMGNWPL,A*00\r", "$PMGNWPL,A*00\r\nnew\r\n"},
      // A final Ctrl-Z is an end mark, not text: the new lines replace it.
      {"$PMGNWPL,A*00\r\n\x1A", "$PMGNWPL,A*00\r\nnew\r\n"},
      {"$PMGNWPL,A*00\x1A", "$PMGNWPL,A*00\r\nnew\r\n"},
      {"\x1A", "new\r\n"},
      {"", "new\r\n"},
  };
  for (const auto& c : cases) {
    dir_.Write("old.wpt", c.old);
    ASSERT_TRUE(out_.Append(dir_.File("old.wpt")));
    out_.WriteLine("new");
    ASSERT_TRUE(out_.Close());
    EXPECT_EQ(dir_.Read("old.wpt"), c.expected) << c.old;
  }
}

TEST_F(OutputFileTest, OverwriteReplacesTheOldFileOnlyWhenClosed) {
  const std::string path = dir_.File("backup.wpt");
  dir_.Write("backup.wpt", "old content\r\n");
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(out_.Overwrite(path));
  EXPECT_TRUE(out_.Created());
  out_.WriteLine("new content");
  EXPECT_EQ(ReadFile(path), "old content\r\n");
  ASSERT_TRUE(out_.Close());
  EXPECT_EQ(ReadFile(path), "new content\r\n");
  EXPECT_EQ(ModeOf(path) & 07777, 0640u);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"backup.wpt"});
}

TEST_F(OutputFileTest, AbandonedOverwriteLeavesTheOldFileByteForByte) {
  const std::string path = dir_.File("backup.wpt");
  dir_.Write("backup.wpt", "old\r\ncontent\r\n");
  ASSERT_TRUE(out_.Overwrite(path));
  out_.WriteLine("new");
  out_.Abandon();
  EXPECT_EQ(ReadFile(path), "old\r\ncontent\r\n");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"backup.wpt"});
}

TEST_F(OutputFileTest, OverwriteThroughASymlinkReplacesTheTargetAndKeepsTheLink) {
  std::filesystem::create_directory(dir_.File("sub"));
  dir_.Write("real.wpt", "old\r\n");
  const std::string link = dir_.File("sub/link.wpt");
  ASSERT_EQ(symlink("../real.wpt", link.c_str()), 0);
  ASSERT_TRUE(out_.Overwrite(link));
  out_.WriteLine("new");
  ASSERT_TRUE(out_.Close());
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(dir_.Read("real.wpt"), "new\r\n");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"real.wpt", "sub"}));
}

TEST_F(OutputFileTest, OverwriteOfANonRegularFileWritesToItAndNeverRemovesIt) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader the open fails at once rather than hanging.
  EXPECT_FALSE(out_.Overwrite(fifo));
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(out_.Overwrite(fifo));
  out_.WriteLine("line");
  char buffer[16] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer), "line\r\n");
  out_.Abandon();
  close(reader);
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"pipe"});
}

TEST_F(OutputFileTest, OverwriteOfADirectoryOrAppendToAMissingFileFails) {
  std::filesystem::create_directory(dir_.File("folder"));
  EXPECT_FALSE(out_.Overwrite(dir_.File("folder")));
  EXPECT_FALSE(out_.Append(dir_.File("missing")));
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_FALSE(dir_.Exists("missing"));
}

// A write that hits the limit of the file size, in a death-test child: the
// run ends with failure 101 after the file clean-up.
enum class Start { Create, Overwrite, Append };

void WriteUntilFull(OutputFile& file, const std::string& path, Start start, rlim_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  bool opened = start == Start::Create      ? file.Create(path)
                : start == Start::Overwrite ? file.Overwrite(path)
                                            : file.Append(path);
  if (!opened) _exit(1);
  struct rlimit rl = {limit, limit};
  setrlimit(RLIMIT_FSIZE, &rl);
  for (int i = 0; i < 100; ++i) file.WriteLine("$PMGNTRK,4914.967,N,00651.208,E,000199,M,152224,A,,020602*68");
  _exit(2);
}

TEST_F(OutputFileTest, FailedWriteEndsWith101AndLeavesNoPartialBackup) {
  const std::string old = "; old backup\r\n";  // 14 bytes
  const std::string line = "$PMGNTRK,4914.967,N,00651.208,E,000199,M,152224,A,,020602*68\r\n";
  struct Case {
    Start start;
    bool oldFile;
    std::string expected;  // file content afterwards; "-" = no file
  } cases[] = {
      {Start::Create, false, "-"},
      {Start::Overwrite, true, old},
      // Appending keeps the complete lines written before the failure only.
      {Start::Append, true, old + line + line},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("b.wpt");
    if (c.oldFile) dir.Write("b.wpt", old);
    const rlim_t limit = static_cast<rlim_t>(old.size() + 2 * line.size() + 10);
    EXPECT_EXIT(WriteUntilFull(out_, path, c.start, limit), ::testing::ExitedWithCode(101), "");
    if (c.expected == "-") {
      EXPECT_FALSE(dir.Exists("b.wpt"));
    } else {
      EXPECT_EQ(dir.Read("b.wpt"), c.expected);
    }
    EXPECT_LE(Entries(dir).size(), 1u) << "a temporary file was left behind";
  }
}

TEST_F(OutputFileTest, FailedWriteToAFullDeviceEndsWith101) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        if (!out_.Append("/dev/full")) _exit(1);
        out_.WriteLine("x");
        _exit(2);
      },
      ::testing::ExitedWithCode(101), "");
}

// A disk whose syncs block until the test opens the gate. A sync that is
// never released gives up after a deadline and says so, so a write path
// that waits for it shows as a failed expectation (or, in a death-test
// child, as the exit code given), not as a hung test.
struct SlowDisk {
  int exitOnTimeout = 0;
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  int returned = 0;
  bool open = false;
  bool timedOut = false;

  bool Sync() {
    std::unique_lock<std::mutex> lock(mutex);
    ++entered;
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; })) {
      if (exitOnTimeout != 0) _exit(exitOnTimeout);
      timedOut = true;
    }
    ++returned;
    changed.notify_all();
    return true;
  }
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Every write asks for a sync, each of which blocks on the disk's gate.
std::shared_ptr<SlowDisk> UseSlowDisk(OutputFile& file) {
  auto disk = std::make_shared<SlowDisk>();
  file.SetSyncForTesting([disk](int) { return disk->Sync(); }, std::chrono::milliseconds(0));
  return disk;
}

TEST_F(OutputFileTest, SlowSyncNeverHoldsUpTheWritesAndCloseWaitsForIt) {
  const auto disk = UseSlowDisk(out_);
  const std::string path = dir_.File("b.wpt");
  ASSERT_TRUE(out_.Create(path));
  out_.WriteLine("first");
  ASSERT_TRUE(disk->WaitEntered(1));
  std::string expected = "first\r\n";
  for (int i = 0; i < 100; ++i) {
    out_.WriteLine("line " + std::to_string(i));
    expected += "line " + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(ReadFile(path), expected);
  {
    std::lock_guard<std::mutex> lock(disk->mutex);
    EXPECT_EQ(disk->returned, 0);
    EXPECT_FALSE(disk->timedOut) << "a write waited for the sync";
  }
  // The close commits only after the sync in flight is over; the requests
  // made meanwhile ask for one more sync at most, not one each.
  auto closed = std::async(std::launch::async, [this] { return out_.Close(); });
  disk->Open();
  EXPECT_TRUE(closed.get());
  std::lock_guard<std::mutex> lock(disk->mutex);
  EXPECT_EQ(disk->returned, disk->entered);
  EXPECT_LE(disk->entered, 2);
  EXPECT_EQ(ReadFile(path), expected);
}

// In a death-test child with standard output in a file: a sync fails, then
// the run goes on to a write or to the close.
void FailSyncThen(OutputFile& file, const std::string& path, Start start, bool thenClose, const std::string& console) {
  const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(1);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  file.SetSyncForTesting(
      [failed](int) {
        errno = EIO;
        failed->store(true);
        return false;
      },
      std::chrono::milliseconds(0));
  const bool opened = start == Start::Create ? file.Create(path) : file.Append(path);
  if (!opened) _exit(1);
  file.WriteLine("one");
  if (!testing_support::Eventually([&] { return failed->load(); })) _exit(1);
  if (thenClose) {
    file.Close();
  } else {
    file.WriteLine("two");
  }
  _exit(2);
}

TEST_F(OutputFileTest, FailedSyncEndsTheRunWith101AtTheNextWriteOrAtTheClose) {
  const std::string old = "; old backup\r\n";
  struct Case {
    Start start;
    bool thenClose;
    std::string expected;  // file content afterwards; "-" = no file
  } cases[] = {
      {Start::Create, false, "-"},
      {Start::Create, true, "-"},
      {Start::Append, false, old + "one\r\n"},
      {Start::Append, true, old + "one\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir, consoleDir;
    const std::string console = consoleDir.File("out");
    if (c.start == Start::Append) dir.Write("b.wpt", old);
    EXPECT_EXIT(FailSyncThen(out_, dir.File("b.wpt"), c.start, c.thenClose, console),
                ::testing::ExitedWithCode(101), "");
    EXPECT_NE(ReadFile(console).find("FATAL \"101-0043:0002\""), std::string::npos) << ReadFile(console);
    if (c.expected == "-") {
      EXPECT_FALSE(dir.Exists("b.wpt"));
    } else {
      EXPECT_EQ(dir.Read("b.wpt"), c.expected);
    }
  }
}

// In a death-test child: a write fails while a sync hangs on the disk.
void FailWriteWhileSyncIsStuck(OutputFile& file, const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  auto disk = UseSlowDisk(file);
  disk->exitOnTimeout = 3;  // the way out waited for the stuck sync
  if (!file.Create(path)) _exit(1);
  file.WriteLine("first");
  if (!disk->WaitEntered(1)) _exit(1);
  struct rlimit rl = {16, 16};
  setrlimit(RLIMIT_FSIZE, &rl);
  file.WriteLine("a line longer than the file may grow");
  _exit(2);
}

TEST_F(OutputFileTest, FailedWriteEndsTheRunAtOnceWhileASyncIsStuck) {
  EXPECT_EXIT(FailWriteWhileSyncIsStuck(out_, dir_.File("b.wpt")), ::testing::ExitedWithCode(101), "");
  EXPECT_FALSE(dir_.Exists("b.wpt"));
}

TEST_F(OutputFileTest, RestoreInputLinesAreCutAndAMissingOrBinaryInputIsRefused) {
  EXPECT_FALSE(out_.OpenRead(dir_.File("missing")));
  std::filesystem::create_directory(dir_.File("folder"));
  EXPECT_FALSE(out_.OpenRead(dir_.File("folder")));

  dir_.Write("in.wpt", "$A*00\r\n" + std::string(300, 'x') + "\nlast");
  ASSERT_TRUE(out_.OpenRead(dir_.File("in.wpt")));
  std::string line;
  ASSERT_TRUE(out_.ReadLine(line));
  EXPECT_EQ(line, "$A*00");
  ASSERT_TRUE(out_.ReadLine(line));
  EXPECT_EQ(line, std::string(255, 'x'));
  ASSERT_TRUE(out_.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(out_.ReadLine(line));
  ASSERT_TRUE(out_.Close());

  dir_.Write("binary.wpt", std::string("$PMGN\0WPL\r\n", 11));
  EXPECT_EXIT(
      {
        if (!out_.OpenRead(dir_.File("binary.wpt"))) _exit(1);
        std::string l;
        out_.ReadLine(l);
        _exit(2);
      },
      ::testing::ExitedWithCode(100), "");
}

}  // namespace
}  // namespace trelkin
