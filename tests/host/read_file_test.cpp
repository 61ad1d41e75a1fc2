// Reading files and descriptors whole up to a cap, and the errors it gives.
#include "host/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_files.h"

namespace {

// Bytes that differ from one position to the next, so a lost or doubled chunk shows.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

using ReadFile = TempFiles;

// Sizes about the cap and about the 64 KiB a read step takes at a time.
TEST_F(ReadFile, ReadsUpToTheCapAndRefusesAByteMore) {
  struct Case {
    size_t size, limit;
    bool ok;
  };
  const Case cases[] = {{0, 10, true},           {10, 10, true},          {11, 10, false},
                        {65536, 65536, true},    {65537, 65536, false},   {200000, 200000, true},
                        {200001, 200000, false}, {200000, 1 << 20, true}, {65537, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.limit));
    const std::string contents = Pattern(c.size);
    const std::string path = Write("file", contents);
    std::string out, error;
    EXPECT_EQ(ReadWholeFile(path, c.limit, "a test", out, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, contents);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, path + ": too large for a test (over " + std::to_string(c.limit) + " bytes)");
    }
  }
}

TEST_F(ReadFile, ErrorsNameTheFileAndTheReason) {
  std::string out, error;
  EXPECT_FALSE(ReadWholeFile(dir_ + "/missing", 100, "a test", out, error));
  EXPECT_EQ(error, dir_ + "/missing: No such file or directory");
  EXPECT_FALSE(ReadWholeFile(dir_, 100, "a test", out, error));
  EXPECT_EQ(error, dir_ + ": is a directory");
}

TEST(ReadError, GivesTheCapInMiBWhenItIsWholeMiB) {
  EXPECT_EQ(ReadError("standard input", ReadStatus::TooLarge, 16 << 20, "a screen"),
            "standard input: too large for a screen (over 16 MiB)");
  EXPECT_EQ(ReadError("f", ReadStatus::TooLarge, (1 << 20) + 1, "a font"),
            "f: too large for a font (over 1048577 bytes)");
}

// A pipe read step by step: each step adds what was written, then the end.
TEST(ReadDescriptor, StepsThroughAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string out;
  ASSERT_EQ(write(fds[1], "first", 5), 5);
  EXPECT_EQ(ReadOnce(fds[0], 100, out), ReadStatus::More);
  EXPECT_EQ(out, "first");
  ASSERT_EQ(write(fds[1], " second", 7), 7);
  close(fds[1]);
  EXPECT_EQ(ReadToEnd(fds[0], 100, out), ReadStatus::End);
  EXPECT_EQ(out, "first second");
  close(fds[0]);
}

TEST(ReadDescriptor, StopsPastTheCapAndOnAnError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "0123456789", 10), 10);
  close(fds[1]);
  std::string out;
  EXPECT_EQ(ReadToEnd(fds[0], 9, out), ReadStatus::TooLarge);
  close(fds[0]);
  ASSERT_EQ(pipe(fds), 0);
  out.clear();
  const ReadStatus status = ReadToEnd(fds[1], 100, out);  // the pipe's writing end
  const std::string error = ReadError("pipe", status, 100, "a test");
  EXPECT_EQ(status, ReadStatus::Failed);
  EXPECT_EQ(error, "pipe: Bad file descriptor");
  EXPECT_EQ(out, "");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
