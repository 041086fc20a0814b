// Runs the NumPy model of the colour converter (color_model.py) on the raw
// dumps a test writes into a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace colortest {

class ModelRun {
 public:
  // A fresh folder for one test's dumps, removed again at the end.
  explicit ModelRun(const std::string& name)
      : m_folder(std::filesystem::path(testing::TempDir()) / ("photo_color_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  ~ModelRun() { std::filesystem::remove_all(m_folder); }

  // `count` elements of `data` into <folder>/<name>.bin.
  template <typename T>
  void Dump(const std::string& name, const T* data, size_t count) const {
    const std::string path = (m_folder / (name + ".bin")).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(data, sizeof(T), count, file), count) << path;
    std::fclose(file);
  }

  // The model's exit status for `mode` over the folder: 0 when every value
  // matched (it prints the first mismatch of each kind otherwise).
  int Check(const std::string& mode) const {
    const std::string command =
        std::string("/usr/bin/python3 ") + VX_COLOR_MODEL + " " + mode + " " + m_folder.string();
    return std::system(command.c_str());
  }

 private:
  std::filesystem::path m_folder;
};

}  // namespace colortest
