// Compressed input: the first bytes of an input tell whether it is a gzip,
// bzip2, xz or zstd stream; DecodedInput then reads it as read(2) would, but
// gives the decompressed bytes. Anything else passes through unchanged.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// The format that the first bytes of an input begin with, or nothing while
// they are too few to tell (a proper prefix of some format's signature).
std::optional<Compression> DetectCompression(std::span<const unsigned char> first);

// "gzip", "bzip2", "xz", "zstd"; "" for None.
const char* CompressionName(Compression format);

// One opening of an input: reads its descriptor (not owned) and decodes what it
// reads. Concatenated streams of one format decode as one, as the tools do.
class DecodedInput {
 public:
  // raw: the bytes as they are, whatever they begin with.
  DecodedInput(int fd, bool raw);
  ~DecodedInput();
  DecodedInput(const DecodedInput&) = delete;
  DecodedInput& operator=(const DecodedInput&) = delete;

  // Up to size decoded bytes: their count, 0 at the end, -1 on a failure of the
  // descriptor or of the decoder (then Error() says why). Every byte decoded
  // before a failure is given out before it is reported. Waits only when the
  // decoder needs more input and the descriptor has none yet.
  ssize_t Read(void* bytes, std::size_t size);

  // Called just before Read waits for the descriptor (to show the screen as it
  // stands, say).
  void OnWait(std::function<void()> hook);

  // True when Read would not wait: decoded bytes or undecoded input are held,
  // the end or a failure is known, or the descriptor has data.
  bool Ready() const;

  // The format found; None until the first bytes are read, and with raw.
  Compression Format() const;

  // The reason of the failure that Read reported: the system's text for a read
  // error, or the format's name and the decoder's reason.
  const std::string& Error() const;

  struct Codec;  // one format's decoder state

 private:
  bool Detect();
  ssize_t ReadDescriptor(void* bytes, std::size_t size);
  ssize_t Decode(unsigned char* out, std::size_t size);
  bool FillInput();
  ssize_t Fail(std::string reason);

  int Fd;
  bool Decided;
  Compression Found = Compression::None;
  std::unique_ptr<unsigned char[]> In;  // input read, not yet decoded
  std::size_t InStart = 0, InEnd = 0;
  bool InputEnded = false;
  bool StreamEnded = false;  // the current stream is complete
  bool Ended = false;        // Read returned 0: the end was reached
  bool MayHaveOutput = false;  // the last decode filled the caller's buffer
  std::unique_ptr<Codec> State;
  std::function<void()> WaitHook;
  std::string ErrorText;
};
