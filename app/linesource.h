// The input and the line sources that read it.
//
// Bytes come from the input through one seam, InputReader::Read: the descriptor
// reader below reads a file, a pipe or a device with read(2); a reader that
// decodes (a decompressor, say) wraps another one and is handed to
// LineSource::Open in its place. Nothing else reads the input.
//
// The LineSource owns the reader, the read block and the highlight finders of
// one opening; Open starts a new opening (the old one is closed first) and
// Close is the one place the input is closed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "viw.h"

inline constexpr int MaxHighlights = 50;

// Read's answer when nothing has come yet and more may.
inline constexpr ssize_t ReadBlocked = -2;

// How a file that was read to its end stands now.
enum class InputChange {
  Same,    // no more bytes
  Grown,   // more bytes behind what was read
  Shrunk,  // shorter than what was read: the reader is back at its start
};

class InputReader {
 public:
  virtual ~InputReader() = default;
  // Up to size bytes without waiting: their count; 0 at the end (of a file, for
  // now); ReadBlocked when nothing has come yet; -1 with errno on an error.
  virtual ssize_t Read(void* bytes, std::size_t size) = 0;
  // What to wait on for readability while Read gives ReadBlocked; -1: none.
  virtual int Descriptor() const = 0;
  // A regular file, which may grow after Read gave 0; everything else ends there.
  virtual bool CanGrow() const { return false; }
  // After Read gave 0 on a file that can grow: whether it has since.
  virtual InputChange Recheck() { return InputChange::Same; }
  // Readable when the file may have changed (inotify), so a change is seen at
  // once; -1 where that is not known. Recheck is asked every FollowPollMs too.
  virtual int ChangeDescriptor() { return -1; }
  // Why Read gave -1, whose errno was error: the system's text unless the
  // reader knows better (a decoder names the format and its reason).
  virtual std::string Reason(int error) const;
};

// The reader of a descriptor; owned descriptors are closed with the reader.
std::unique_ptr<InputReader> DescriptorReader(int fd, bool owned);
// Read that waits for the input (with nothing else to watch): the count, 0 at
// the end, -1 with errno on an error.
ssize_t ReadWaiting(InputReader& reader, void* bytes, std::size_t size);

// How often a followed file is looked at (at once on inotify's word).
inline constexpr int FollowPollMs = 200;

// A highlight string: its lines get its colour.
struct Highlight {
  std::uint8_t Attr = 0;
  std::string Text;    // upper case
  bool Folds = false;  // letters beyond ASCII, matched in UTF-8 with their other case
};

class LineSource {
 public:
  LineSource();
  ~LineSource();
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // A new opening of the input, read as text or as a hex dump from offset 0
  // (or from the offset a reader already moved on stands at), with the
  // highlight strings of the settings as they are now.
  void Open(std::unique_ptr<InputReader> reader, bool hex, std::uint64_t hexOffset = 0);
  // Closes the input; reading then gives the end at once.
  void Close();
  bool IsOpen() const { return Reader != nullptr; }
  InputReader* Input() const { return Reader.get(); }
  // The window's ReadMore: one line more, or 0 without a line when a key came
  // first (or while following, when nothing came in time); -1 at the end; a
  // window error when the line could not be stored.
  int ReadLine(ViwWindow* window);
  // After the end, for End: whether a file has grown since (it is then read on).
  bool HasGrown();
  // At the end of a file that can grow, wait for it instead of ending. True
  // when reading can go on (a file that was read to its end is then again
  // not at its end).
  bool Follow(bool on);
  bool Following() const { return FollowOn; }
  // The offset of the next hex line.
  std::uint64_t HexOffset() const { return NextHexOffset; }

  struct Block;  // the bytes read and what was found in them

 private:
  int ReadText(ViwWindow* window);
  int ReadHex(ViwWindow* window);
  int EndOfInput();
  int AtEnd(ViwWindow* window, bool& waited);
  int Restart(ViwWindow* window);

  std::unique_ptr<InputReader> Reader;
  std::unique_ptr<Block> Bytes;
  Highlight Highlights[MaxHighlights];
  int HighlightCount = 0;
  bool Hex = false;
  bool Shrunk = false;
  bool FollowOn = false;
  bool Resting = false;      // a followed file's end was reached and nothing came since
  bool WaitedAtEnd = false;  // and a wait there has passed  // seen by HasGrown: read again from the start
  std::uint64_t NextHexOffset = 0;  // files pass 4 GiB
};

// The viewer's input.
extern LineSource Source;
