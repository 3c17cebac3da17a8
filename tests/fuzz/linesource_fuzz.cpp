// The line sources on any bytes: text lines with highlight strings, ASCII or
// UTF-8, and hex lines from any offset, each against the plain way of
// computing them. The bytes come from a file, or in pieces of any size from a
// packet socket (each read gets one piece, as from a slow pipe), so lines and
// highlight strings also cross the places where the source reads on.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app.h"
#include "linesource.h"
#include "fuzz_input.h"
#include "memory_console.h"
#include "plain_lines.h"

namespace {

constexpr std::uint8_t LineColour = 0x1F;
constexpr std::size_t MaxPieces = 128;  // all of them fit in the socket's buffer

// A descriptor to read the bytes from: a file, or a socket that gives them a
// piece a read.
int InputOf(const std::string& bytes, bool inPieces, std::uint8_t pieceSize) {
  if (!inPieces) {
    int fd = memfd_create("zampo-fuzz-lines", 0);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
  }
  int pair[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) == 0);
  std::size_t piece = std::max<std::size_t>({1, pieceSize, bytes.size() / MaxPieces + 1});
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::size_t n = std::min(piece, bytes.size() - at);
    FUZZ_CHECK(send(pair[1], bytes.data() + at, n, MSG_DONTWAIT) == static_cast<ssize_t>(n));
  }
  close(pair[1]);
  return pair[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  std::uint8_t flags = in.Byte();
  MemoryConsole con(25, 80);
  ConsoleInstall(&con);
  Opt = Options{};
  Opt.DefaultLineColor = LineColour;
  Opt.PastEofColor = 0x7F;
  Opt.Hex = flags & 1;
  Opt.TabWidth = flags & 2 ? in.Range(0, 100) : 8;  // kept in the line: no change
  ConsoleSetTextUtf8(flags & 0x10);
  std::vector<std::string> texts;
  for (int n = in.Byte() % 5; n > 0; --n) {
    std::string t = in.Text(6);
    if (t.empty()) continue;
    UpperCaseInPlace(t.data(), t.size());
    texts.push_back(t);
  }
  for (const std::string& t : texts)
    Opt.Highlights[Opt.HighlightCount++] =
        HighlightString{static_cast<std::uint8_t>(1 + Opt.HighlightCount), const_cast<char*>(t.c_str())};
  std::uint64_t offset = flags & 4 ? (std::uint64_t{in.Long()} << 32 | in.Long()) & ~std::uint64_t{15} : 0;

  std::uint8_t pieceSize = in.Byte();
  std::string bytes(in.Rest());

  int fd = InputOf(bytes, flags & 8, pieceSize);
  Source.Open(DescriptorReader(fd, true), Opt.Hex, offset);

  ViwWindow window{};
  window.Rows = 20;
  window.Cols = 78;
  window.LineAttr = LineColour;
  window.ReadMore = ReadInputLine;
  ViwWindowOpen(&window);
  int rc = 0;
  while ((rc = ReadInputLine(&window)) == 0) {
  }
  FUZZ_CHECK(rc == -1);
  FUZZ_CHECK(con.Tones.size() == 1);

  auto shown = [&](std::int32_t i) {
    return std::string(window.Lines[i]->Text, static_cast<std::size_t>(window.Lines[i]->Length));
  };
  if (Opt.Hex) {
    std::vector<std::string> expected = PlainHexLines(bytes, offset);
    FUZZ_CHECK(static_cast<std::size_t>(window.LineCount) == expected.size());
    for (std::int32_t i = 0; i < window.LineCount; ++i) FUZZ_CHECK(shown(i) == expected[i]);
    FUZZ_CHECK(Source.HexOffset() == offset + bytes.size());
  } else {
    std::vector<PlainLine> expected = PlainTextLines(bytes, LineColour);
    FUZZ_CHECK(static_cast<std::size_t>(window.LineCount) == expected.size());
    for (std::int32_t i = 0; i < window.LineCount; ++i) {
      FUZZ_CHECK(shown(i) == expected[i].Text);
      FUZZ_CHECK(window.Lines[i]->Attr == expected[i].Attr);
    }
  }

  ViwFreeLines(&window);
  Source.Close();
  Opt = Options{};
  ConsoleSetTextUtf8(false);
  ConsoleInstall(nullptr);
  return 0;
}
