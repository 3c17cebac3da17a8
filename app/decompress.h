// Compressed input: the first bytes of an input tell whether it is a gzip,
// bzip2, xz or zstd stream; DecodedInput then reads it as read(2) would, but
// gives the decompressed bytes. Anything else passes through unchanged.
// DecodingReader puts it into the line source's seam, around another reader.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "linesource.h"

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// The format that the first bytes of an input begin with, or nothing while
// they are too few to tell (a proper prefix of some format's signature).
std::optional<Compression> DetectCompression(std::span<const unsigned char> first);

// "gzip", "bzip2", "xz", "zstd"; "" for None.
const char* CompressionName(Compression format);

// Where a DecodedInput takes its bytes: up to size of them, as read(2) gives
// them (0 at the end, -1 with errno), or InputBlocked from a source that does
// not wait when nothing has come yet.
using ByteSource = std::function<ssize_t(void* bytes, std::size_t size)>;
inline constexpr ssize_t InputBlocked = -2;

// One opening of an input: reads a byte source and decodes what it reads. Concatenated streams of one
// format decode as one, as the tools do.
class DecodedInput {
 public:
  // raw: the bytes as they are, whatever they begin with.
  DecodedInput(ByteSource source, bool raw);
  ~DecodedInput();
  DecodedInput(const DecodedInput&) = delete;
  DecodedInput& operator=(const DecodedInput&) = delete;

  // Up to size decoded bytes: their count, 0 at the end, -1 on a failure of the
  // source or of the decoder (then Error() says why). Every byte decoded
  // before a failure is given out before it is reported. An input that the
  // decoder refuses before it has decoded anything, while its first bytes are
  // still held, is given as it is instead: it only began like a compressed
  // stream. Gives InputBlocked only when the decoder needs more input and the
  // source has none yet, never while decoded bytes are held (so whoever then
  // waits on the descriptor waits for what is needed); the next Read goes on
  // where this one stopped.
  ssize_t Read(void* bytes, std::size_t size);

  // Reads until the format is known (a regular file never waits for that).
  void Detect();

  // After Read gave the end of plain input: read on, as the file grew.
  void Resume();

  // The format found; None until the first bytes are read, with raw, and once
  // the input turned out not to be compressed.
  Compression Format() const;

  // The reason of the failure that Read reported: the system's text for a read
  // error, or the format's name and the decoder's reason.
  const std::string& Error() const;

  struct Codec;  // one format's decoder state

 private:
  enum class Fill { Read, Blocked, Failed };
  Fill Decide();
  ssize_t ReadSource(void* bytes, std::size_t size);
  ssize_t Decode(unsigned char* out, std::size_t size);
  Fill FillInput();
  ssize_t Fail(std::string reason);
  static ssize_t Stopped(Fill fill);

  ByteSource Source;
  bool Decided;
  Compression Found = Compression::None;
  std::unique_ptr<unsigned char[]> In;  // input read, not yet decoded
  std::size_t InStart = 0, InEnd = 0;
  bool InputEnded = false;
  bool StreamEnded = false;  // the current stream is complete
  bool Ended = false;        // Read returned 0: the end was reached
  bool MayHaveOutput = false;  // the last decode filled the caller's buffer
  bool StartHeld = true;       // In still holds every byte read, from the first on
  bool DecoderFailed = false;  // ErrorText is the decoder's, not the source's
  std::size_t Made = 0;        // decoded bytes given out
  std::unique_ptr<Codec> State;
  std::string ErrorText;
};

// A reader that decodes what inner gives (raw: passes it as it is). A plain
// file can still grow and be followed; a compressed one ends at its end.
std::unique_ptr<InputReader> DecodingReader(std::unique_ptr<InputReader> inner, bool raw);
