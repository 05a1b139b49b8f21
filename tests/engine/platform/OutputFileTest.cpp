// Outputs of a run (--report, --screenshot, --trace) never destroy what the
// path names and never report success for bytes that were lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "engine/platform/OutputFile.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {
// Gives each test its own folder, named after the process and the test, so that runs side by side
// don't touch each other's files.
struct Output : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-out-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Output() {
    // A run that crashed may have left a folder under the same process id, and its files would
    // upset the entry count.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Output() override { fs::remove_all(dir); }
  std::string slurp(const fs::path& p) {
    std::stringstream ss;
    // On a FIFO, opening the stream blocks until a writer appears, and the copy then runs until
    // that writer closes.
    ss << std::ifstream(p, std::ios::binary).rdbuf();
    return ss.str();
  }
  size_t entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};
}  // namespace

TEST_F(Output, ARegularFileIsReplacedWholeAndKeepsItsMode) {
  const fs::path file = dir / "r.json";
  std::string error;
  ASSERT_TRUE(writeOutputFile(file.string(), "first", error)) << error;
  // Sets mode 0640, so that a replacement file created with default permissions would show up
  // below.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(writeOutputFile(file.string(), "second", error)) << error;
  EXPECT_EQ(slurp(file), "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
}

TEST_F(Output, WhatIsNotARegularFileIsWrittenThroughOrRefusedNeverReplaced) {
  const fs::path target = dir / "target.json", link = dir / "link.json", fifo = dir / "fifo";
  std::ofstream(target) << "old";
  fs::create_symlink(target, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;

  ASSERT_TRUE(writeOutputFile(link.string(), "through the link", error)) << error;
  // Renaming a new file over the link would destroy the link and leave the target with its old
  // text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "through the link");

  // Opening /dev/full works and the write fails with ENOSPC, so the error has to come from the
  // write itself.
  EXPECT_FALSE(writeOutputFile("/dev/full", "x", error));  // a device that fails every write
  EXPECT_NE(error.find("No space"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  EXPECT_FALSE(writeOutputFile(dir.string(), "x", error));
  EXPECT_EQ(error, "is a directory");

  // A FIFO nobody reads fails at once; one that is read gets the bytes.
  EXPECT_FALSE(writeOutputFile(fifo.string(), "x", error));
  EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
  // The reader needs its own thread, because its open waits for a writer while the write below is
  // refused until a reader is there.
  auto reader = std::async(std::launch::async, [&] { return slurp(fifo); });
  bool written = false;
  // The reader's thread may not have opened the FIFO yet, so refusals are retried for about 200 x
  // 5 ms = 1 second.
  for (int i = 0; i < 200 && !written; ++i) {
    written = writeOutputFile(fifo.string(), "piped", error);
    if (!written) ::usleep(5000);
  }
  EXPECT_TRUE(written) << error;
  EXPECT_EQ(reader.get(), "piped");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A missing parent folder is reported, not created.
  EXPECT_FALSE(writeOutputFile((dir / "none" / "r.json").string(), "x", error));
  EXPECT_NE(error.find("folder doesn't exist"), std::string::npos) << error;
}

TEST_F(Output, AStreamReportsAWriteItLostWhenClosed) {
  OutputStream out;
  std::string error;
  ASSERT_TRUE(out.open("/dev/full", error)) << error;
  // About 19,000 bytes go in without a check on any call; a failure on the way must be remembered
  // until close reports it.
  for (int i = 0; i < 1000; ++i) out.write("0.0200,1.0,2.0,3.0\n");
  EXPECT_FALSE(out.close(error));
  EXPECT_NE(error.find("No space"), std::string::npos) << error;

  EXPECT_FALSE(out.open(dir.string(), error));
  EXPECT_EQ(error, "is a directory");

  // The same object is opened again after a failed close and a refused open, so neither may leave
  // an error behind that spoils this run.
  ASSERT_TRUE(out.open((dir / "t.csv").string(), error)) << error;
  out.write("a\n");
  EXPECT_TRUE(out.close(error)) << error;
  EXPECT_EQ(slurp(dir / "t.csv"), "a\n");
}
