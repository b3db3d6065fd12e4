/*
 * Tests write_file in a fresh directory per test: new files, replaced files, chains of symbolic
 * links, dangling links, devices, missing or occupied folders, hard links and threads writing at
 * once. Each test reads the content back, checks the permission bits and, through entries(), that
 * nothing but the expected names is left beside the target. SetUp sets the umask to 022 so the
 * mode checks have a known base, and TearDown restores the process's mask before it removes the
 * directory.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "oxu/toolkit/write_file.hpp"

namespace oxu::toolkit {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed after it.
class WriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "oxu-write-file-XXXXXX").string();
    // mkdtemp replaces the six X's in place and returns null on failure; a fatal failure in SetUp
    // keeps the test body from running with no directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    // umask returns the mask it replaces, kept for TearDown; with 022 a new file gets 0666 & ~022
    // = 0644.
    previous_mask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(previous_mask_);
    fs::remove_all(directory_);
  }

  [[nodiscard]] std::string path(const std::string& name) const { return (directory_ / name).string(); }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static mode_t mode(const std::string& file) {
    struct stat status{};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // Only the permission, set-id and sticky bits, so the file type bits never enter a comparison;
    // EXPECT rather than ASSERT because ASSERT cannot return from a function with a value.
    return status.st_mode & 07777;
  }
  // The names in the directory: what a write left behind.
  [[nodiscard]] std::set<std::string> entries() const {
    std::set<std::string> names;
    // Not recursive: a subfolder counts as one name, and its contents must be listed separately.
    for (const auto& entry : fs::directory_iterator(directory_)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path directory_;
  mode_t previous_mask_ = 0;
};

TEST_F(WriteFile, CreatesANewFileWithThePermissionsOfAPlainCreate) {
  ASSERT_TRUE(write_file(path("out.json"), "{}\n"));
  EXPECT_EQ(read(path("out.json")), "{}\n");
  // 0644 is 0666 less the 022 mask SetUp set.
  EXPECT_EQ(mode(path("out.json")), 0644);
  EXPECT_EQ(entries(), std::set<std::string>{"out.json"});
}

// The umask applies to a new file as to a plain create, whatever it is.
TEST_F(WriteFile, ANewFileGetsTheUmaskOfTheProcess) {
  struct Case {
    mode_t mask;
    mode_t expected;
  };
  // Each case expects 0666 & ~mask, e.g. 027 gives 0640; the octal mask in the name makes every
  // case a new file, since a replaced file would pass on its old bits instead.
  for (const Case& c : {Case{0, 0666}, Case{022, 0644}, Case{027, 0640}, Case{077, 0600}}) {
    ::umask(c.mask);
    const std::string file = path(fmt::format("out-{:o}.json", c.mask));
    ASSERT_TRUE(write_file(file, "x"));
    EXPECT_EQ(mode(file), c.expected) << fmt::format("umask {:o}", c.mask);
  }
}

TEST_F(WriteFile, ReplacesAFileKeepingItsPermissions) {
  // The old text is longer than the new one, so a write that overwrote in place without truncating
  // would leave a tail behind "new\n".
  put(path("out.json"), "old and longer than the new text\n");
  // 0600 differs from the 0644 the mask would give, so finding it afterwards shows the replaced
  // file's bits were kept.
  ASSERT_EQ(::chmod(path("out.json").c_str(), 0600), 0);
  ASSERT_TRUE(write_file(path("out.json"), "new\n"));
  EXPECT_EQ(read(path("out.json")), "new\n");
  EXPECT_EQ(mode(path("out.json")), 0600);
  EXPECT_EQ(entries(), std::set<std::string>{"out.json"});
}

TEST_F(WriteFile, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  fs::create_directory(directory_ / "real");
  put(path("real/page.html"), "old");
  fs::create_symlink("real/page.html", directory_ / "link.html");
  // chain.html -> link.html -> real/page.html; each relative target is resolved against the folder
  // of the link that holds it.
  fs::create_symlink("link.html", directory_ / "chain.html");
  ASSERT_TRUE(write_file(path("chain.html"), "new"));
  EXPECT_TRUE(fs::is_symlink(directory_ / "link.html"));
  EXPECT_TRUE(fs::is_symlink(directory_ / "chain.html"));
  EXPECT_EQ(fs::read_symlink(directory_ / "link.html"), "real/page.html");
  EXPECT_EQ(read(path("real/page.html")), "new");
  EXPECT_EQ(entries(), (std::set<std::string>{"chain.html", "link.html", "real"}));
  std::set<std::string> real;
  // entries() does not descend, so real/ is listed here to show the temporary file, made beside
  // page.html, left nothing there.
  for (const auto& entry : fs::directory_iterator(directory_ / "real")) real.insert(entry.path().filename().string());
  EXPECT_EQ(real, std::set<std::string>{"page.html"});
}

TEST_F(WriteFile, ADanglingLinkGetsItsTargetCreated) {
  // target.json does not exist, so lstat fails on it and that last name of the chain is the file
  // created, while the link itself stays a link.
  fs::create_symlink("target.json", directory_ / "link.json");
  ASSERT_TRUE(write_file(path("link.json"), "x"));
  EXPECT_TRUE(fs::is_symlink(directory_ / "link.json"));
  EXPECT_EQ(read(path("target.json")), "x");
}

// A device is written into, never replaced by a regular file.
TEST_F(WriteFile, ADeviceIsWrittenAsAStream) {
  fs::create_symlink("/dev/null", directory_ / "null");
  ASSERT_TRUE(write_file(path("null"), "discarded"));
  // Once through a link and once directly; /dev/null staying a character device shows it was
  // opened and written, not renamed over.
  ASSERT_TRUE(write_file("/dev/null", "discarded"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(directory_ / "null"));
  EXPECT_EQ(entries(), std::set<std::string>{"null"});
  const auto full = write_file("/dev/full", "x");
  ASSERT_FALSE(full);
  // The failure surfaces while writing, so the message names a write of the path rather than a
  // create.
  EXPECT_EQ(full.error().message, "write /dev/full");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(WriteFile, AFolderThatIsNotThereIsACreateErrorAndLeavesNothing) {
  const auto written = write_file(path("missing/out.json"), "x");
  ASSERT_FALSE(written);
  // The temporary file cannot be made in a missing folder, so the error is a create with the
  // single cause ENOENT.
  EXPECT_EQ(written.error().message, "create " + path("missing/out.json"));
  ASSERT_EQ(written.error().causes.size(), 1U);
  EXPECT_EQ(written.error().causes[0], "No such file or directory (os error 2)");
  EXPECT_TRUE(entries().empty());
}

TEST_F(WriteFile, AFolderInPlaceOfTheTargetIsACreateErrorAndLeavesNoTemporaryFile) {
  fs::create_directory(directory_ / "out.json");
  put(path("out.json/inside"), "kept");
  // A folder exists and is not a regular file, so write_file takes the stream branch; fopen of a
  // folder for writing fails with EISDIR (21) before any temporary file is made.
  const auto written = write_file(path("out.json"), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "create " + path("out.json"));
  ASSERT_EQ(written.error().causes.size(), 1U);
  EXPECT_EQ(written.error().causes[0], "Is a directory (os error 21)");
  EXPECT_EQ(entries(), std::set<std::string>{"out.json"});
  EXPECT_EQ(read(path("out.json/inside")), "kept");
}

// Replacing gives the path a new file: another hard link keeps naming the
// old content, as the header says.
TEST_F(WriteFile, AnotherHardLinkKeepsTheOldContent) {
  put(path("out.json"), "old");
  // Both names share one inode; the rename gives out.json a new inode, so other.json keeps "old".
  fs::create_hard_link(directory_ / "out.json", directory_ / "other.json");
  ASSERT_TRUE(write_file(path("out.json"), "new"));
  EXPECT_EQ(read(path("out.json")), "new");
  EXPECT_EQ(read(path("other.json")), "old");
  EXPECT_EQ(entries(), (std::set<std::string>{"other.json", "out.json"}));
}

// Threads writing at once, each its own file and all of them the same one,
// in one folder: every file whole, no temporary file left.
TEST_F(WriteFile, ThreadsWriteAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // Each thread's text differs in length (4096 + t) and letter ('a' + t), so a torn or mixed file
  // can equal no text_of.
  const auto text_of = [](int thread) { return std::string(4096 + thread, static_cast<char>('a' + thread)); };
  {
    // The jthreads join when this block ends, so every check below runs after all 8 x 20 rounds
    // are done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          EXPECT_TRUE(write_file(path(fmt::format("own-{}.txt", t)), text_of(t)));
          EXPECT_TRUE(write_file(path("shared.txt"), text_of(t)));
        }
      });
    }
  }
  std::set<std::string> expected{"shared.txt"};
  for (int t = 0; t < kThreads; ++t) {
    expected.insert(fmt::format("own-{}.txt", t));
    EXPECT_EQ(read(path(fmt::format("own-{}.txt", t))), text_of(t));
  }
  EXPECT_EQ(entries(), expected);
  const std::string shared = read(path("shared.txt"));
  ASSERT_FALSE(shared.empty());
  // The first byte names the thread whose rename came last, e.g. 'c' gives 2, whose text of 4098
  // 'c's must be there whole.
  EXPECT_EQ(shared, text_of(shared[0] - 'a'));
}

}  // namespace
}  // namespace oxu::toolkit
