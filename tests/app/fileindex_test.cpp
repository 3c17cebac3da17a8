// The line index of a file read in place, against a model that splits the
// bytes in memory: line starts and texts, highlighted lines, searches and goto,
// on fixtures at the block edges and on random files, with 1 to 7 threads; and
// files that shrink or grow under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "fileindex.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// UpperCase gets each byte as unsigned char, so a byte from 0x80 up is passed as 128 to 255 and
// not as a negative value where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(UpperCase(static_cast<unsigned char>(c)));
  return text;
}

// The lines split at '\n', a last line without a newline counted. As the
// stored path gives them (trim: CR and LF cut from the end), or upper-cased
// with their CR bytes (a highlight is matched within a line's bytes up to its
// newline).
std::vector<std::string> ModelLines(const std::string& bytes, bool trim = true) {
  // No bytes give no lines, "\n" gives one empty line, and "a\nb" gives two. A newline ends a line
  // and doesn't start another, so "a\n" is a single line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t newline = bytes.find('\n', start);
    // For a last line without a newline the end is the size of the bytes, and start then becomes
    // size + 1, which ends the loop. With "ab", end is 2 and start becomes 3.
    std::size_t end = newline == std::string::npos ? bytes.size() : newline;
    std::string line = bytes.substr(start, end - start);
    while (trim && !line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The newline is already outside the substring here. The trimmed form therefore differs from
    // the raw one by the CR bytes at the end and by letter case.
    lines.push_back(trim ? line : Upper(line));
    start = end + 1;
  }
  return lines;
}

// The order of the list decides, not the place in the line: with ERROR listed before WARN, "warn
// error" takes the colour of ERROR. The result 0 means that no highlight matched, so a highlight
// used with this model needs a colour other than 0.
std::uint8_t ModelAttr(const std::string& rawUpper, const std::vector<ScanNeedle>& highlights) {
  for (const ScanNeedle& h : highlights)
    if (rawUpper.find(h.Upper) != std::string::npos) return h.Attr;
  return 0;
}

// Fixture with one scratch directory for each test and at most one open descriptor. Write makes a
// new file, Open swaps the descriptor to it, and Check does both before it compares the index with
// the model.
class FileIndexTest : public ::testing::Test {
 protected:
  fs::path dir;
  // Counts up for each Write, so a later file gets a new name and doesn't overwrite the one a test
  // still has open.
  int files = 0;
  // Owned by the fixture: Open closes the descriptor it replaces and TearDown closes the last one.
  // The value -1 means none is open.
  int fd = -1;

  void SetUp() override {
    dir = ScratchDirectory("index");
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    fs::remove_all(dir);
  }

  fs::path Write(const std::string& bytes) {
    fs::path path = dir / ("f" + std::to_string(++files));
    // The stream is a temporary that ends with this statement, which flushes and closes it. The
    // file is complete on disk before the path is returned and opened.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  int Open(const fs::path& path) {
    // A FileBytes built on the earlier descriptor must not be used after this call, since the
    // number may be given out again for another file.
    if (fd >= 0) close(fd);
    fd = open(path.c_str(), O_RDONLY);
    return fd;
  }

  // Every line's bytes and colour, the count, searches and goto against the model.
  void Check(const std::string& label, const std::string& bytes, const std::vector<ScanNeedle>& highlights,
             const std::vector<std::string>& searches, int threads, std::size_t sampleLines = SIZE_MAX,
             std::size_t blockSize = 0) {
    SCOPED_TRACE(label + " threads " + std::to_string(threads) + " block " + std::to_string(blockSize));
    Open(Write(bytes));
    FileBytes file(fd);
    std::vector<std::string> lines = ModelLines(bytes);
    // Two models of the same lines: the trimmed one is what reading a line must return, the raw
    // upper-cased one is what highlights and searches are matched against. Both have the same
    // number of lines, so one line number serves both.
    std::vector<std::string> raw = ModelLines(bytes, false);
    const auto count = static_cast<std::int64_t>(lines.size());

    // Goto half-way first, then End.
    LineIndex index;
    // The same request serves both scans. The second one changes only StopLine, and goes on in the
    // index that the first one filled part of the way.
    ScanRequest request;
    request.End = bytes.size();
    request.Highlights = &highlights;
    request.Threads = threads;
    request.BlockSize = blockSize;
    if (count > 2) {
      request.StopLine = count / 2;
      ScanResult half = ScanFile(file, index, request);
      EXPECT_EQ(half.How, ScanResult::ReachedLine);
      EXPECT_GT(index.Known(), count / 2);
    }
    // A negative StopLine sets no line to stop at, so the scan runs up to End and reports Counted.
    request.StopLine = -1;
    ScanResult end = ScanFile(file, index, request);
    EXPECT_EQ(end.How, ScanResult::Counted);
    ASSERT_TRUE(index.Complete());
    ASSERT_EQ(index.Known(), count);
    // Each group knows its longest line, so the whole file's longest is known.
    for (std::size_t e = 0; e < index.EntryCount(); ++e) {
      // A group runs from its own first line to the first line of the next group, and the last
      // group runs to the line count. Its Longest is compared with trimmed lengths, so CR bytes at
      // a line's end don't count.
      const std::int64_t first = index.EntryAt(e).Line;
      const std::int64_t end = e + 1 < index.EntryCount() ? index.EntryAt(e + 1).Line : count;
      std::size_t longest = 0;
      for (std::int64_t l = first; l < end; ++l) longest = std::max(longest, lines[static_cast<std::size_t>(l)].size());
      EXPECT_EQ(index.EntryAt(e).Longest, longest) << "group from line " << first;
    }
    // Keeps the index small: about one entry for every IndexGroup lines and one for each block,
    // with two to spare for the rounding of both divisions.
    EXPECT_LE(index.EntryCount(),
              static_cast<std::size_t>(count / IndexGroup + bytes.size() / (blockSize ? blockSize : ScanBlockSize) + 2));

    // A fixed seed, so a failure on a sampled line comes back on the next run.
    std::mt19937 random(7);
    std::vector<std::int64_t> which;
    // An empty file also takes this branch, as 0 is never above sampleLines. That keeps the modulo
    // by count below from dividing by zero.
    if (static_cast<std::size_t>(count) <= sampleLines) {
      for (std::int64_t i = 0; i < count; ++i) which.push_back(i);
    } else {
      for (std::size_t i = 0; i < sampleLines; ++i) which.push_back(static_cast<std::int64_t>(random() % count));
      // The last line is added to each sample because it is the one that may lack a newline and
      // end at the end of the file.
      which.push_back(count - 1);
    }
    for (std::int64_t i : which) {
      LineSpan span{};
      int error = -1;
      ASSERT_TRUE(LocateLine(file, index, i, span, error)) << "line " << i;
      std::string text;
      ASSERT_TRUE(ReadLineBytes(file, span, SIZE_MAX, text, error));
      ASSERT_EQ(text, lines[static_cast<std::size_t>(i)]) << "line " << i;
      ASSERT_EQ(index.AttrOf(i), ModelAttr(raw[static_cast<std::size_t>(i)], highlights)) << "line " << i;
    }
    // Tab forwards and backwards from every sampled line.
    for (std::int64_t i : which) {
      // The model for Tab looks at the lines one by one and leaves out the starting line itself.
      // It stays at -1 when no line in that direction has a colour, which is also what
      // NextWithAttr must return.
      std::int64_t next = -1, prev = -1;
      for (std::int64_t j = i + 1; j < count && next < 0; ++j)
        if (ModelAttr(raw[static_cast<std::size_t>(j)], highlights)) next = j;
      for (std::int64_t j = i - 1; j >= 0 && prev < 0; --j)
        if (ModelAttr(raw[static_cast<std::size_t>(j)], highlights)) prev = j;
      ASSERT_EQ(index.NextWithAttr(i, true), next) << "from " << i;
      ASSERT_EQ(index.NextWithAttr(i, false), prev) << "from " << i;
    }
    // Searches from sampled lines over the counted file, and over a fresh one.
    for (const std::string& s : searches) {
      // The needle must be upper case already, as it is compared with upper-cased text. Its colour
      // plays no part in a search, so it is 0.
      ScanNeedle needle{Upper(s), 0};
      for (std::size_t k = 0; k < std::min<std::size_t>(which.size(), 20); ++k) {
        std::int64_t from = which[k];
        std::int64_t expect = -1;
        for (std::int64_t j = from; j < count && expect < 0; ++j)
          if (raw[static_cast<std::size_t>(j)].find(needle.Upper) != std::string::npos) expect = j;
        // This request names no highlights, because the index is already complete and its colours
        // are known. The search must leave that index usable for the rounds that follow.
        ScanRequest search;
        search.End = bytes.size();
        search.Search = &needle;
        search.SearchFrom = from;
        search.Threads = threads;
        search.BlockSize = blockSize;
        ScanResult known = ScanFile(file, index, search);
        ASSERT_EQ(expect >= 0 ? ScanResult::Found : ScanResult::Counted, known.How) << s << " from " << from;
        if (expect >= 0) {
          ASSERT_EQ(known.Line, expect) << s << " from " << from;
        }
        if (from != 0) continue;
        LineIndex fresh;
        search.Highlights = &highlights;
        ScanResult first = ScanFile(file, fresh, search);
        // Compared even when nothing is found, so Line has to be -1 in that case.
        ASSERT_EQ(first.Line, expect) << s;
        if (expect >= 0) {
          EXPECT_GT(fresh.Known(), expect);
        }
      }
    }
  }
};

TEST_F(FileIndexTest, BlockEdges) {
  const std::size_t B = ScanBlockSize;
  std::vector<ScanNeedle> highlights{{"ERROR", 0x4F}, {"WARN", 0x6F}, {"ACROSS", 0x2F}};
  // The first three letters of the word are the last bytes of one block and the other three are
  // the first bytes of the next. No single block holds the whole word.
  std::string acrossLine = std::string(B - 3, 'x') + "acROSs" + std::string(10, 'y') + "\n";
  std::string manyShort;
  // The test for 97 comes first, so a line number that 97 and 89 both divide, such as 0 or 8633,
  // is an error line.
  for (int i = 0; i < 300000; ++i) manyShort += (i % 97 == 0 ? "an error\n" : i % 89 == 0 ? "Warn\r\n" : "ok\n");
  // Bytes is a std::string so that the NUL case can give its length of 13. Built from a plain
  // literal it would end at the first NUL, after "a".
  struct Case {
    const char* Label;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"one newline", "\n"},
      {"no final newline", "first\nsecond error"},
      {"CR LF", "one\r\ntwo warn\r\n\r\nfour\r\r\n"},
      {"NUL bytes", std::string("a\0b\n\0\0error\0\n\0", 13)},
      {"newline at a block's last byte", std::string(B - 1, 'a') + "\nb error\n"},
      {"newline at a block's first byte", std::string(B, 'a') + "\nb\n"},
      {"highlight across a block's end", acrossLine + "next\n"},
      {"one line over three blocks", std::string(3 * B + 5, 'z') + "warn"},
      {"many short lines", manyShort},
  };
  for (const Case& c : cases)
    for (int threads : {1, 3})
      Check(c.Label, c.Bytes, highlights, {"error", "ACROSS", "b", "missing"}, threads, 3000);
}

TEST_F(FileIndexTest, RandomFiles) {
  // The seed is fixed and one generator runs through all four rounds, so a change to one round
  // also changes the files of the rounds after it.
  std::mt19937 random(13);
  const char* words[] = {"alpha", "Beta", "gamma", "error", "\t", "\r", "x", "WaRn", "  ", "\0"};
  for (int round = 0; round < 4; ++round) {
    std::string bytes;
    // From 716,800 bytes in the first round to 2,867,200 in the last.
    std::size_t target = (round + 1) * 700 * 1024;
    while (bytes.size() < target) {
      // Up to 11 words on a line, or up to 399 in the last round. Zero words are possible too and
      // give empty lines.
      int n = static_cast<int>(random() % (round == 3 ? 400 : 12));
      for (int w = 0; w < n; ++w) {
        const char* word = words[random() % 10];
        // The last word is a lone NUL, for which strlen gives 0. Its length is set to 1 so that
        // the byte itself goes into the file.
        bytes.append(word, word[0] ? std::strlen(word) : 1);
      }
      bytes += random() % 9 == 0 ? "\r\n" : "\n";
    }
    if (round % 2) bytes += "no newline Beta";
    // The middle highlight has a tab inside and spans two words, as in "alpha", a tab and "WaRn".
    // A line with both "error" and "Beta" must take 0x4F, the first in the list.
    std::vector<ScanNeedle> highlights{{"ERROR", 0x4F}, {"A\tW", 0x5F}, {"BETA", 0x6F}};
    // The rounds use 1, 3, 5 and 7 threads. The search for "\r" finds lines only because the raw
    // bytes keep their CR.
    Check("random " + std::to_string(round), bytes, highlights, {"gamma x", "WARN", "\r", "nothing"},
          1 + round * 2, 1500);
    // Blocks of a few kilobytes (the first screen's scan is one): many block edges.
    if (round % 3 == 0)
      Check("random " + std::to_string(round), bytes, highlights, {"gamma x", "WARN", "\r", "nothing"},
            1 + round, 500, 4096);
  }
}

TEST_F(FileIndexTest, PollStopsAndTheScanGoesOn) {
  std::string bytes;
  for (int i = 0; i < 400000; ++i) bytes += "line " + std::to_string(i) + "\n";
  Open(Write(bytes));
  FileBytes file(fd);
  LineIndex index;
  ScanRequest request;
  request.End = bytes.size();
  request.Threads = 2;
  // The first look at the keyboard comes before any block is merged.
  request.Poll = [&](std::int64_t) { return true; };
  // A stopped scan leaves the index incomplete but valid: the next call gets the same index
  // without a Poll and must reach the full count.
  EXPECT_EQ(ScanFile(file, index, request).How, ScanResult::Stopped);
  EXPECT_FALSE(index.Complete());
  request.Poll = nullptr;
  ScanResult end = ScanFile(file, index, request);
  EXPECT_EQ(end.How, ScanResult::Counted);
  EXPECT_EQ(index.Known(), 400000);
  LineSpan span{};
  int error = 0;
  std::string text;
  // Lines are counted from 0, so the last of 400,000 is 399,999.
  ASSERT_TRUE(LocateLine(file, index, 399999, span, error));
  ASSERT_TRUE(ReadLineBytes(file, span, 100, text, error));
  EXPECT_EQ(text, "line 399999");
}

TEST_F(FileIndexTest, FileShrinksAndGrows) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\n";
  fs::path path = Write(bytes);
  Open(path);
  FileBytes file(fd);
  LineIndex index;
  ScanRequest request;
  request.End = bytes.size();
  ASSERT_EQ(ScanFile(file, index, request).How, ScanResult::Counted);
  ASSERT_EQ(index.Known(), 1000);

  // Cut in half: the lines gone can't be read, and say no error (the file got shorter).
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
  LineSpan span{};
  // Starts at -1 so that the later check for 0 shows that one of the calls has set it.
  int error = -1;
  std::string text;
  // The loss may show when the line is located or only when its bytes are read. Either is
  // accepted, so the two results are joined, and the read is skipped when there is no span.
  bool located = LocateLine(file, index, 999, span, error);
  EXPECT_FALSE(located && ReadLineBytes(file, span, 100, text, error));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(LocateLine(file, index, 0, span, error));
  ASSERT_TRUE(ReadLineBytes(file, span, 100, text, error));
  EXPECT_EQ(text, "line 0");

  // A fresh count that the file outruns by shrinking reports it.
  LineIndex again;
  // End is still the old size while the file holds half of it, so the scan meets the end of the
  // file too early.
  request.End = bytes.size();
  EXPECT_EQ(ScanFile(file, again, request).How, ScanResult::Shrunk);

  // Grown, with a last line without a newline that grows too.
  std::string grown = bytes.substr(0, bytes.find('\n', bytes.size() / 2) + 1) + "tail";
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  std::ofstream(path, std::ios::binary).write(grown.data(), static_cast<std::streamsize>(grown.size()));
  LineIndex growing;
  request.End = grown.size();
  ASSERT_EQ(ScanFile(file, growing, request).How, ScanResult::Counted);
  // The unfinished "tail" counts as a line here. The bytes added next first complete it and then
  // bring one more line, so the count goes up by one and not by two.
  std::int64_t before = growing.Known();
  std::string more = " end\nnew line\n";
  std::ofstream(path, std::ios::binary | std::ios::app).write(more.data(), static_cast<std::streamsize>(more.size()));
  // The index was complete, so it is reopened before the scan with the larger End. The last line
  // it knew must then be read as "tail end" and not as two lines.
  growing.Reopen();
  request.End = grown.size() + more.size();
  ASSERT_EQ(ScanFile(file, growing, request).How, ScanResult::Counted);
  EXPECT_EQ(growing.Known(), before + 1);
  ASSERT_TRUE(LocateLine(file, growing, before - 1, span, error));
  ASSERT_TRUE(ReadLineBytes(file, span, 100, text, error));
  EXPECT_EQ(text, "tail end");
  ASSERT_TRUE(LocateLine(file, growing, before, span, error));
  ASSERT_TRUE(ReadLineBytes(file, span, 100, text, error));
  EXPECT_EQ(text, "new line");
}

// IsSeekableFile has to look at more than the file type: an empty regular file is refused, and so
// are /proc and /sys files, whose reported size doesn't tell how many bytes a read gives.
TEST_F(FileIndexTest, WhatIsReadInPlace) {
  fs::path regular = Write("text\n");
  fs::path empty = Write("");
  fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* Label;
    std::string Path;
    bool Seekable;
  } cases[] = {
      {"regular file", regular.string(), true},
      {"empty file", empty.string(), false},
      {"/proc file", "/proc/self/status", false},
      {"/sys file", "/sys/kernel/mm/transparent_hugepage/enabled", false},
      {"FIFO", fifo.string(), false},
      {"terminal or null device", "/dev/null", false},
  };
  for (const Case& c : cases) {
    // Without O_NONBLOCK, opening the FIFO for reading would wait for a writer, and none ever
    // comes.
    int f = open(c.Path.c_str(), O_RDONLY | O_NONBLOCK);
    if (f < 0) continue;  // not on this machine
    EXPECT_EQ(IsSeekableFile(f), c.Seekable) << c.Label;
    close(f);
  }
}

// The needle is given in upper case and the text in either case; the result is the offset of the
// first match, or SIZE_MAX. Several texts are long runs before the match. '@' and '`', '[' and
// '{', and the bytes 0xC4 and 0xE4 differ by the same bit as a letter's two cases, yet must not
// match each other.
TEST(FindFolded, Cases) {
  struct Case {
    const char* Label;
    std::string Text;
    std::string Upper;
    std::size_t Expect;
  } cases[] = {
      {"either case", "xxxxxxxxxxxxxxxxxxxxxxerRor", "ERROR", 22},
      {"a letter's case bit is not a wildcard for others", "@@@@@@@@@@@@@@@@@@@@``", "``", 20},
      {"punctuation exact", "[[[[[[[[[[[[[[[[[[{{", "{{", 18},
      {"one byte", "abc", "C", 2},
      {"NUL inside", std::string("aaaaaaaaaaaaaaaaaaa\0b\0", 22), std::string("\0B\0", 3), 19},
      {"at the very end", std::string(40, 'q') + "Zz", "ZZ", 40},
      {"high bytes as they are", "\xE4\xC4", "\xC4", 1},
      {"missing", std::string(100, 'a'), "AB", SIZE_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFolded(c.Text.data(), c.Text.size(), c.Upper.data(), c.Upper.size()), c.Expect) << c.Label;
}

}  // namespace
