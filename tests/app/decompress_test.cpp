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
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

// The bytes of a file's descriptor as read(2) gives them.
ByteSource ReadingDescriptor(int fd) {
  return [fd](void* bytes, std::size_t size) { return read(fd, bytes, size); };
}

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

  void SetUp() override { Dir = ScratchDirectory("decompress").string(); }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Write(const std::string& name, const std::string& bytes) { return WriteScratchFile(Dir, name, bytes); }

  // text compressed by the tool, as the bytes of the file it made.
  std::string Compress(const Format& format, const std::string& text) {
    std::string plain = Write("plain", text);
    std::string packed = Dir + "/packed";
    std::string command = std::string(format.Tool) + " <" + plain + " >" + packed;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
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
  DecodedInput input(ReadingDescriptor(fd), raw);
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
      DecodedInput input(ReadingDescriptor(fd), false);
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
    std::string signature = packed.substr(0, format.Kind == Compression::Bzip2 ? 4 : 6);
    struct Row {
      const char* Label;
      std::string Bytes;
      bool AsItIs;  // refused before anything was decoded: the bytes come as they are
    } rows[] = {
        {"cut in the middle", packed.substr(0, packed.size() / 2), false},
        {"cut before the end", packed.substr(0, packed.size() - 3), false},
        {"trailing garbage", packed + "not compressed\n", false},
        {"the signature and nothing else", signature, true},
        {"binary data after the signature", signature + std::string(300, '\xA5'), true},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(format.Name) + ": " + row.Label);
      std::string path = Write("damaged", row.Bytes);
      Result r = ReadFileDecoded(path, false, 4096);
      if (row.AsItIs) {
        EXPECT_EQ(r.Last, 0) << r.Error;
        EXPECT_EQ(r.Bytes, row.Bytes);
        continue;
      }
      EXPECT_EQ(r.Last, -1);
      EXPECT_EQ(r.Error.rfind(std::string(format.Name) + ": ", 0), 0u) << r.Error;
      EXPECT_GT(r.Error.size(), std::string(format.Name).size() + 2) << "a reason";
      EXPECT_GT(r.Bytes.size(), 0u);
      EXPECT_EQ(text.compare(0, r.Bytes.size(), r.Bytes), 0) << "what came out is the text's start";
    }
  }
}

TEST_F(DecompressTest, ACorruptFirstBlockPastTheFirstReadIsReported) {
  // bzip2 decodes a whole block of up to 900 kB before it gives a byte: damage
  // in a first block of text that hardly compresses is found after the first
  // read, when the start is no longer held.
  std::mt19937 random(12);
  std::string text;
  for (int i = 0; i < 800000; ++i) text += static_cast<char>(' ' + random() % 95);
  const Format best{Compression::Bzip2, "bzip2 -9 -c", "bzip2"};
  std::string packed = Compress(best, text);
  ASSERT_GT(packed.size(), 400000u);
  std::string path = Write("bad.bz2", packed.substr(0, 300000) + std::string(1000, '\0') +
                                          packed.substr(301000));
  int fd = open(path.c_str(), O_RDONLY);
  DecodedInput input(ReadingDescriptor(fd), false);
  Result r = ReadAll(input, 65536);
  close(fd);
  EXPECT_EQ(r.Last, -1);
  EXPECT_EQ(r.Error.rfind("bzip2: ", 0), 0u) << r.Error;
  EXPECT_EQ(r.Bytes, "");
  EXPECT_EQ(input.Format(), Compression::Bzip2);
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

TEST_F(DecompressTest, ASourceThatDoesNotWaitIsFollowedThroughItsSilences) {
  // Every other call of the source has nothing yet; the bytes come one at a
  // time. Read answers InputBlocked then and goes on where it stopped.
  const std::string text = SampleText(3000);
  struct Row {
    const char* Label;
    std::string Bytes;
  } rows[] = {
      {"gzip", Compress(Formats[0], text)}, {"bzip2", Compress(Formats[1], text)},
      {"xz", Compress(Formats[2], text)},   {"zstd", Compress(Formats[3], text)},
      {"plain", text},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    std::size_t at = 0;
    bool silent = false;
    DecodedInput input(
        [&](void* bytes, std::size_t size) -> ssize_t {
          silent = !silent;
          if (silent) return InputBlocked;
          if (at == row.Bytes.size() || size == 0) return 0;
          static_cast<char*>(bytes)[0] = row.Bytes[at++];
          return 1;
        },
        false);
    std::string got;
    char block[100];
    int blocked = 0;
    for (int guard = 0; guard < 10'000'000; ++guard) {
      ssize_t n = input.Read(block, sizeof block);
      if (n == InputBlocked) {
        ++blocked;
        continue;
      }
      ASSERT_GE(n, 0) << input.Error();
      if (n == 0) break;
      got.append(block, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, text);
    EXPECT_GT(blocked, 0);
  }
}

TEST_F(DecompressTest, ReadErrorOfTheDescriptor) {
  int fd = open(Dir.c_str(), O_RDONLY);  // a directory: read(2) fails
  DecodedInput input(ReadingDescriptor(fd), false);
  char byte;
  EXPECT_EQ(input.Read(&byte, 1), -1);
  EXPECT_EQ(input.Error(), "Is a directory");
  close(fd);
}

// The decoder in the line source's seam, around the reader of a pipe that
// does not wait: it gives ReadBlocked when nothing more has come.
class DecodingReaderTest : public DecompressTest {
 protected:
  int Ends[2] = {-1, -1};
  std::unique_ptr<InputReader> Reader;
  void SetUp() override {
    DecompressTest::SetUp();
    ASSERT_EQ(pipe(Ends), 0);
    Reader = DecodingReader(DescriptorReader(Ends[0], false), false);
  }
  void TearDown() override {
    Reader.reset();
    for (int fd : Ends)
      if (fd >= 0) close(fd);
    DecompressTest::TearDown();
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(Ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    close(Ends[1]);
    Ends[1] = -1;
  }
};

TEST_F(DecodingReaderTest, PlainTextComesWithoutWaitingForMore) {
  char bytes[100];
  EXPECT_EQ(Reader->Read(bytes, sizeof bytes), ReadBlocked) << "an empty pipe";
  Send("a\n");
  // 'a' begins no signature: no wait for more bytes (the writer stays open).
  ASSERT_EQ(Reader->Read(bytes, sizeof bytes), 2);
  EXPECT_EQ(std::string(bytes, 2), "a\n");
  EXPECT_EQ(Reader->Read(bytes, sizeof bytes), ReadBlocked);
  EXPECT_EQ(Reader->Descriptor(), Ends[0]) << "what the line source waits on";
  EXPECT_FALSE(Reader->CanGrow());
}

TEST_F(DecodingReaderTest, GzipInAPipeThatDeliversByteByByte) {
  const std::string text = SampleText(100);
  std::string packed = Compress(Formats[0], text);
  // Each byte is sent only when the reader has nothing more to give; then the
  // writer goes.
  std::string got;
  std::size_t sent = 0;
  char bytes[64];
  for (int guard = 0; guard < 1'000'000; ++guard) {
    ssize_t n = Reader->Read(bytes, sizeof bytes);
    if (n == ReadBlocked) {
      if (sent < packed.size()) {
        Send(packed.substr(sent++, 1));
      } else if (Ends[1] >= 0) {
        CloseWriter();
      }
      continue;
    }
    ASSERT_GE(n, 0) << Reader->Reason(errno);
    if (n == 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, text);
  EXPECT_EQ(sent, packed.size());
}

TEST_F(DecodingReaderTest, DecodedBytesHeldComeWithoutWaiting) {
  // A megabyte of text in a few kilobytes, all in the pipe, its writer open,
  // read in small pieces: the decoders hold output while the pipe is empty
  // (bzip2 a whole block), and give it all before they say there is no more.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "the same line again and again\n";
  for (const Format& format : {Formats[0], Formats[1], Formats[2], Formats[3],
                               Format{Compression::Zstd, "zstd -q --no-check -c", "zstd"}}) {
    SCOPED_TRACE(format.Tool);
    std::string packed = Compress(format, text);
    ASSERT_LT(packed.size(), 60000u);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], packed.data(), packed.size()), static_cast<ssize_t>(packed.size()));
    std::unique_ptr<InputReader> reader = DecodingReader(DescriptorReader(ends[0], true), false);
    char bytes[4096];
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = reader->Read(bytes, sizeof bytes);
      ASSERT_GT(n, 0) << "after " << got << " bytes, with the rest held in the decoder";
      got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, text.size());
    EXPECT_EQ(reader->Read(bytes, sizeof bytes), ReadBlocked) << "all decoded; the writer is open";
    close(ends[1]);
    EXPECT_EQ(reader->Read(bytes, sizeof bytes), 0);
  }
}

TEST_F(DecodingReaderTest, FilesTheDecoderReasonAndGrowth) {
  std::string packed = Compress(Formats[0], SampleText(50000));
  std::string cut = Write("cut.gz", packed.substr(0, packed.size() / 2));
  std::string plain = Write("plain.log", "first\n");
  auto reader = [](const std::string& path) {
    return DecodingReader(DescriptorReader(open(path.c_str(), O_RDONLY), true), false);
  };
  char bytes[65536];

  // A compressed file ends at its end; its failure has the decoder's reason.
  std::unique_ptr<InputReader> gz = reader(cut);
  EXPECT_FALSE(gz->CanGrow()) << "its format is known before the first read";
  ssize_t n;
  while ((n = gz->Read(bytes, sizeof bytes)) > 0) {
  }
  ASSERT_EQ(n, -1);
  EXPECT_EQ(gz->Reason(errno), "gzip: unexpected end of file");

  // A plain file grows and is read on, through the decoder.
  std::unique_ptr<InputReader> log = reader(plain);
  EXPECT_TRUE(log->CanGrow());
  ASSERT_EQ(log->Read(bytes, sizeof bytes), 6);
  EXPECT_EQ(log->Read(bytes, sizeof bytes), 0);
  std::ofstream(plain, std::ios::app) << "second\n";
  EXPECT_EQ(log->Recheck(), InputChange::Grown);
  ASSERT_EQ(log->Read(bytes, sizeof bytes), 7);
  EXPECT_EQ(std::string(bytes, 7), "second\n");

  // A directory's read error keeps the system's text.
  std::unique_ptr<InputReader> dir = reader(Dir);
  EXPECT_EQ(dir->Read(bytes, sizeof bytes), -1);
  EXPECT_EQ(dir->Reason(errno), "Is a directory");
}

}  // namespace
