// Compressed input: the format told by the first bytes, each format decoded
// from files the tools made, concatenated streams, damaged and cut-off streams
// giving what was decoded and then the decoder's reason, the raw bytes on
// request, and pipes: a slow first byte, plain text passed on without waiting,
// decoded bytes held counted as readable.
#include "decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(DetectCompression, FirstBytes) {
  struct Row {
    const char* Label;
    std::string First;
    std::optional<Compression> Want;
  } rows[] = {
      {"nothing yet", "", std::nullopt},
      {"gzip, one byte", "\x1F", std::nullopt},
      {"gzip", "\x1F\x8B", Compression::Gzip},
      {"gzip's first byte only", "\x1F\x8C", Compression::None},
      {"bzip2 without its block size", "BZh", std::nullopt},
      {"bzip2", "BZh9", Compression::Bzip2},
      {"bzip2 with a bad block size", "BZh0", Compression::None},
      {"text that begins like bzip2", "BZ text", Compression::None},
      {"xz, five bytes", "\xFD" "7zXZ", std::nullopt},
      {"xz", std::string("\xFD" "7zXZ\0", 6), Compression::Xz},
      {"xz without its NUL", "\xFD" "7zXZx", Compression::None},
      {"zstd, two bytes", "\x28\xB5", std::nullopt},
      {"zstd", "\x28\xB5\x2F\xFD", Compression::Zstd},
      {"plain text", "a", Compression::None},
      {"a newline", "\n", Compression::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    EXPECT_EQ(DetectCompression(Bytes(row.First)), row.Want);
  }
}

struct Format {
  Compression Kind;
  const char* Tool;  // compresses standard input to standard output
  const char* Name;
};

const Format Formats[] = {
    {Compression::Gzip, "gzip -c", "gzip"},
    // Blocks of 100 kB, so that a stream cut short still decodes in part.
    {Compression::Bzip2, "bzip2 -1 -c", "bzip2"},
    {Compression::Xz, "xz -c", "xz"},
    {Compression::Zstd, "zstd -q -c", "zstd"},
};

class DecompressTest : public ::testing::Test {
 protected:
  std::string Dir;
  std::vector<std::string> Made;

  void SetUp() override {
    char dir[] = "/tmp/zampo-decompress-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Dir = dir;
  }
  void TearDown() override {
    for (const std::string& f : Made) std::remove(f.c_str());
    rmdir(Dir.c_str());
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = Dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    Made.push_back(path);
    return path;
  }

  // text compressed by the tool, as the bytes of the file it made.
  std::string Compress(const Format& format, const std::string& text) {
    std::string plain = Write("plain", text);
    std::string packed = Dir + "/packed";
    std::string command = std::string(format.Tool) + " <" + plain + " >" + packed;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Made.push_back(packed);
    return ReadFile(packed);
  }

  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    std::fclose(f);
    return bytes;
  }
};

struct Result {
  std::string Bytes;
  ssize_t Last = 0;  // 0 at the end, -1 on a failure
  std::string Error;
};

// Everything Read gives, piece bytes a call.
Result ReadAll(DecodedInput& input, std::size_t piece) {
  Result r;
  std::vector<char> block(piece);
  for (;;) {
    ssize_t n = input.Read(block.data(), block.size());
    if (n <= 0) {
      r.Last = n;
      r.Error = input.Error();
      return r;
    }
    EXPECT_LE(static_cast<std::size_t>(n), piece) << "more than asked";
    r.Bytes.append(block.data(), static_cast<std::size_t>(n));
  }
}

Result ReadFileDecoded(const std::string& path, bool raw, std::size_t piece) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  DecodedInput input(fd, raw);
  Result r = ReadAll(input, piece);
  close(fd);
  return r;
}

// Lines of text that compress well but not to nothing.
std::string SampleText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the sample\n";
  return text;
}

TEST_F(DecompressTest, EachFormatDecodes) {
  const std::string text = SampleText(20000);
  for (const Format& format : Formats) {
    for (std::size_t piece : {std::size_t{7}, std::size_t{1} << 18}) {
      SCOPED_TRACE(std::string(format.Name) + ", pieces of " + std::to_string(piece));
      std::string path = Write("file", Compress(format, text));
      int fd = open(path.c_str(), O_RDONLY);
      DecodedInput input(fd, false);
      Result r = ReadAll(input, piece);
      close(fd);
      EXPECT_EQ(input.Format(), format.Kind);
      EXPECT_EQ(r.Last, 0) << r.Error;
      EXPECT_TRUE(r.Bytes == text) << "decoded " << r.Bytes.size() << " of " << text.size();
    }
  }
}

TEST_F(DecompressTest, ConcatenatedStreamsAndEmptyOnes) {
  for (const Format& format : Formats) {
    SCOPED_TRACE(format.Name);
    std::string first = Compress(format, "first part\n");
    std::string empty = Compress(format, "");
    std::string second = Compress(format, "second part\n");
    std::string path = Write("joined", first + empty + second);
    Result r = ReadFileDecoded(path, false, 5);
    EXPECT_EQ(r.Last, 0) << r.Error;
    EXPECT_EQ(r.Bytes, "first part\nsecond part\n");
  }
}

TEST_F(DecompressTest, DamagedStreamsGiveWhatWasDecodedThenTheReason) {
  const std::string text = SampleText(50000);
  for (const Format& format : Formats) {
    std::string packed = Compress(format, text);
    struct Row {
      const char* Label;
      std::string Bytes;
      bool SomeDecoded;  // the stream's start is intact
    } rows[] = {
        {"cut in the middle", packed.substr(0, packed.size() / 2), true},
        {"cut before the end", packed.substr(0, packed.size() - 3), true},
        {"the signature and nothing else", packed.substr(0, format.Kind == Compression::Bzip2 ? 4 : 6),
         false},
        {"garbage after the signature",
         packed.substr(0, format.Kind == Compression::Bzip2 ? 4 : 6) + std::string(300, '\xA5'), false},
        {"trailing garbage", packed + "not compressed\n", true},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(format.Name) + ": " + row.Label);
      std::string path = Write("damaged", row.Bytes);
      Result r = ReadFileDecoded(path, false, 4096);
      EXPECT_EQ(r.Last, -1);
      EXPECT_EQ(r.Error.rfind(std::string(format.Name) + ": ", 0), 0u) << r.Error;
      EXPECT_GT(r.Error.size(), std::string(format.Name).size() + 2) << "a reason";
      EXPECT_EQ(text.compare(0, r.Bytes.size(), r.Bytes), 0) << "what came out is the text's start";
      if (row.SomeDecoded) {
        EXPECT_GT(r.Bytes.size(), 0u);
      }
    }
  }
}

TEST_F(DecompressTest, TruncatedGzipSaysUnexpectedEnd) {
  std::string packed = Compress(Formats[0], SampleText(50000));
  std::string path = Write("cut.gz", packed.substr(0, packed.size() / 3));
  Result r = ReadFileDecoded(path, false, 65536);
  EXPECT_EQ(r.Error, "gzip: unexpected end of file");
}

TEST_F(DecompressTest, RawAndPlainInputPassUnchanged) {
  std::string packed = Compress(Formats[0], "text\n");
  struct Row {
    const char* Label;
    std::string Bytes;
    bool Raw;
  } rows[] = {
      {"raw gzip", packed, true},
      {"plain text", "plain text\n", false},
      {"empty", "", false},
      {"one byte of a signature", "\x1F", false},
      {"three bytes of bzip2's", "BZh", false},
      {"binary", std::string("\0\xFF\x1F\x8B", 4), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    std::string path = Write("plain", row.Bytes);
    Result r = ReadFileDecoded(path, row.Raw, 3);
    EXPECT_EQ(r.Last, 0) << r.Error;
    EXPECT_EQ(r.Bytes, row.Bytes);
  }
}

TEST_F(DecompressTest, ReadErrorOfTheDescriptor) {
  int fd = open(Dir.c_str(), O_RDONLY);  // a directory: read(2) fails
  DecodedInput input(fd, false);
  char byte;
  EXPECT_EQ(input.Read(&byte, 1), -1);
  EXPECT_EQ(input.Error(), "Is a directory");
  close(fd);
}

class DecompressPipeTest : public DecompressTest {
 protected:
  int Ends[2] = {-1, -1};
  void SetUp() override {
    DecompressTest::SetUp();
    ASSERT_EQ(pipe(Ends), 0);
  }
  void TearDown() override {
    for (int fd : Ends)
      if (fd >= 0) close(fd);
    DecompressTest::TearDown();
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(Ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST_F(DecompressPipeTest, PlainTextComesWithoutWaitingForMore) {
  DecodedInput input(Ends[0], false);
  int waits = 0;
  input.OnWait([&] { ++waits; });
  EXPECT_FALSE(input.Ready()) << "an empty pipe";
  Send("a\n");
  EXPECT_TRUE(input.Ready());
  char bytes[100];
  // 'a' begins no signature: no wait for more bytes (the writer stays open).
  ASSERT_EQ(input.Read(bytes, sizeof bytes), 2);
  EXPECT_EQ(std::string(bytes, 2), "a\n");
  EXPECT_EQ(waits, 0);
  EXPECT_FALSE(input.Ready());
}

TEST_F(DecompressPipeTest, GzipInAPipeThatDeliversByteByByte) {
  const std::string text = SampleText(100);
  std::string packed = Compress(Formats[0], text);
  DecodedInput input(Ends[0], false);
  // Each byte is sent only when the decoder is about to wait for it; then the
  // writer goes.
  std::size_t sent = 0;
  input.OnWait([&] {
    if (sent < packed.size()) {
      Send(packed.substr(sent++, 1));
    } else if (Ends[1] >= 0) {
      close(Ends[1]);
      Ends[1] = -1;
    }
  });
  Result r = ReadAll(input, 64);
  EXPECT_EQ(input.Format(), Compression::Gzip);
  EXPECT_EQ(r.Last, 0) << r.Error;
  EXPECT_EQ(r.Bytes, text);
  EXPECT_EQ(sent, packed.size());
}

TEST_F(DecompressPipeTest, DecodedBytesHeldCountAsReadable) {
  // A megabyte of text in a few kilobytes: all of it in the pipe at once.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "the same line again and again\n";
  std::string packed = Compress(Formats[3], text);
  ASSERT_LT(packed.size(), 60000u);
  Send(packed);
  DecodedInput input(Ends[0], false);
  char bytes[4096];
  std::size_t got = 0;
  while (got < text.size()) {
    ASSERT_TRUE(input.Ready()) << "after " << got << " bytes, with the rest held in the decoder";
    ssize_t n = input.Read(bytes, sizeof bytes);
    ASSERT_GT(n, 0) << input.Error();
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, text.size());
  EXPECT_FALSE(input.Ready()) << "all decoded; the writer is still open";
}

}  // namespace
