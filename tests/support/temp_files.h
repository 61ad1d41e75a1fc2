// A folder of files for one test, removed with them when the test ends.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "drip-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string& p : paths_) unlink(p.c_str());
    rmdir(dir_.c_str());
  }
  // Writes `contents` to `name` in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& contents) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return path;
    EXPECT_EQ(fwrite(contents.data(), 1, contents.size(), f), contents.size());
    fclose(f);
    paths_.push_back(path);
    return path;
  }
  std::string dir_;

 private:
  std::vector<std::string> paths_;
};
