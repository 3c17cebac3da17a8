// A directory of the running test's own under the system's temporary one, for
// the files it writes: named after the process and the test, so tests that run
// side by side never share one. The fixture removes it in its TearDown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path ScratchDirectory(const std::string& kind) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zampo-" + kind + "-" + std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  return dir;
}

// bytes as the file name in dir; its path.
inline std::string WriteScratchFile(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& bytes) {
  std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}
