// What the harnesses share: the fuzzer's bytes taken apart field by field (past
// the end every read gives 0), and a check that holds in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

  bool Empty() const { return At >= Size; }
  std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  std::uint16_t Word() {
    std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::uint32_t Long() {
    std::uint32_t high = Word();
    return high << 16 | Word();
  }
  // A value in [low, high].
  int Range(int low, int high) {
    unsigned span = static_cast<unsigned>(high - low) + 1;
    return low + static_cast<int>(Word() % span);
  }
  // Up to max bytes, ended early by a NUL.
  std::string Text(std::size_t max) {
    std::string s;
    while (s.size() < max && !Empty()) {
      char c = static_cast<char>(Byte());
      if (c == '\0') break;
      s.push_back(c);
    }
    return s;
  }
  std::string_view Rest() {
    std::string_view rest(reinterpret_cast<const char*>(Data) + At, Size - At);
    At = Size;
    return rest;
  }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
};

// A broken property: reported and aborted, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)
