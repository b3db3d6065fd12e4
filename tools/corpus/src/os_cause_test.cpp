/*
 * Checks os_cause in a fresh temporary directory holding one file: each case's text, and that
 * afterwards only that file is left, so no retried mkdir left a folder behind.
 */
#include "os_cause.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oxu::corpus {
namespace {

TEST(OsCause, TriesTheOperationAgainAndLeavesNothingMade) {
  std::string pattern = (std::filesystem::temp_directory_path() / "oxu-os-cause.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "file") << "x";
  struct Case {
    const char* operation;
    std::string path;
    std::string cause;
  };
  // mkdir on "file/x/y" stops at "file/", which exists but is no directory, so it fails with "File
  // exists"; on "none/x/y" it makes "none/" and removes it again.
  const std::vector<Case> cases{
      {"stat", (dir / "none").string(), "No such file or directory (os error 2)"},
      {"open", (dir / "none").string(), "No such file or directory (os error 2)"},
      {"open", (dir / "file").string(), "the operation succeeded when tried again"},
      {"chdir", (dir / "file").string(), "Not a directory (os error 20)"},
      {"mkdir", (dir / "file/x/y").string(), "File exists (os error 17)"},
      {"mkdir", (dir / "none/x/y").string(), "the operation succeeded when tried again"},
  };
  for (const Case& c : cases) EXPECT_EQ(os_cause(c.operation, c.path), c.cause) << c.operation << " " << c.path;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oxu::corpus
