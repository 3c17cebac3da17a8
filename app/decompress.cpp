// Decompressed reading. The format is told by the first bytes alone, read no
// further than needed: a pipe whose first byte is no signature's first byte
// passes through at once. Plain input is read straight into the caller's
// buffer; compressed input is read in blocks and decoded into it, one call
// doing no more than fills the buffer, so an input that expands without end (a
// zip bomb) costs what any endless pipe costs.
#include "decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app.h"

namespace {

constexpr std::size_t InputSize = 128 * 1024;
// A larger dictionary than any preset uses is refused rather than allocated.
constexpr std::uint64_t XzMemoryLimit = 512ull << 20;

struct Signature {
  Compression Format;
  std::string_view Bytes;
};

// bzip2's fourth byte is the block size, '1' to '9': checked apart.
constexpr Signature Signatures[] = {
    {Compression::Gzip, "\x1F\x8B"},
    {Compression::Bzip2, "BZh"},
    {Compression::Xz, std::string_view("\xFD" "7zXZ\0", 6)},
    {Compression::Zstd, "\x28\xB5\x2F\xFD"},
};

enum class Step { Ok, End, Failed };

}  // namespace

// One format's decoder; only the member of Format is in use.
struct DecodedInput::Codec {
  Compression Format;
  z_stream Zlib{};
  bz_stream Bzip{};
  lzma_stream Lzma = LZMA_STREAM_INIT;
  ZSTD_DStream* Zstd = nullptr;
  bool Open = false;
  std::string Reason;  // why Init or Run failed

  explicit Codec(Compression format) : Format(format) {}
  ~Codec() { Close(); }

  bool Init() {
    int rc = 0;
    switch (Format) {
      case Compression::Gzip:
        rc = inflateInit2(&Zlib, 15 + 16);  // a gzip header and trailer
        Open = rc == Z_OK;
        if (!Open) Reason = rc == Z_MEM_ERROR ? "out of memory" : "cannot start the decoder";
        break;
      case Compression::Bzip2:
        rc = BZ2_bzDecompressInit(&Bzip, 0, 0);
        Open = rc == BZ_OK;
        if (!Open) Reason = rc == BZ_MEM_ERROR ? "out of memory" : "cannot start the decoder";
        break;
      case Compression::Xz: {
        lzma_ret r = lzma_stream_decoder(&Lzma, XzMemoryLimit, 0);
        Open = r == LZMA_OK;
        if (!Open) Reason = LzmaReason(r);
        break;
      }
      case Compression::Zstd:
        Zstd = ZSTD_createDStream();
        Open = Zstd != nullptr;
        if (!Open) Reason = "out of memory";
        break;
      case Compression::None:
        break;
    }
    return Open;
  }

  void Close() {
    if (!Open) return;
    switch (Format) {
      case Compression::Gzip: inflateEnd(&Zlib); Zlib = z_stream{}; break;
      case Compression::Bzip2: BZ2_bzDecompressEnd(&Bzip); Bzip = bz_stream{}; break;
      case Compression::Xz: lzma_end(&Lzma); Lzma = LZMA_STREAM_INIT; break;
      case Compression::Zstd: ZSTD_freeDStream(Zstd); Zstd = nullptr; break;
      case Compression::None: break;
    }
    Open = false;
  }

  // For the next of concatenated streams.
  bool Restart() {
    if (Format == Compression::Gzip && Open) {
      if (inflateReset(&Zlib) == Z_OK) return true;
    } else if (Format == Compression::Zstd && Open) {
      if (!ZSTD_isError(ZSTD_DCtx_reset(Zstd, ZSTD_reset_session_only))) return true;
    }
    Close();
    return Init();
  }

  static const char* LzmaReason(lzma_ret r) {
    switch (r) {
      case LZMA_MEM_ERROR: return "out of memory";
      case LZMA_MEMLIMIT_ERROR: return "needs more memory than allowed";
      case LZMA_FORMAT_ERROR: return "not in the xz format";
      case LZMA_OPTIONS_ERROR: return "unsupported options";
      case LZMA_DATA_ERROR: return "compressed data is corrupt";
      case LZMA_BUF_ERROR: return "unexpected end of file";
      default: return "decoder failure";
    }
  }

  // Decodes from in[0, inSize) into out[0, outSize): what was used and made
  // comes back in inUsed and outMade. End once a stream is complete.
  Step Run(const unsigned char* in, std::size_t inSize, bool inputEnded, unsigned char* out,
           std::size_t outSize, std::size_t& inUsed, std::size_t& outMade) {
    // The libraries count in 32 bits; a step takes no more.
    auto in32 = static_cast<unsigned>(std::min<std::size_t>(inSize, 1u << 30));
    auto out32 = static_cast<unsigned>(std::min<std::size_t>(outSize, 1u << 30));
    switch (Format) {
      case Compression::Gzip: {
        Zlib.next_in = const_cast<unsigned char*>(in);
        Zlib.avail_in = in32;
        Zlib.next_out = out;
        Zlib.avail_out = out32;
        int rc = inflate(&Zlib, Z_NO_FLUSH);
        inUsed = in32 - Zlib.avail_in;
        outMade = out32 - Zlib.avail_out;
        if (rc == Z_STREAM_END) return Step::End;
        if (rc == Z_OK || rc == Z_BUF_ERROR) return Step::Ok;
        Reason = rc == Z_NEED_DICT ? "needs a preset dictionary"
                 : rc == Z_MEM_ERROR ? "out of memory"
                 : Zlib.msg       ? Zlib.msg
                                  : "compressed data is corrupt";
        return Step::Failed;
      }
      case Compression::Bzip2: {
        Bzip.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        Bzip.avail_in = in32;
        Bzip.next_out = reinterpret_cast<char*>(out);
        Bzip.avail_out = out32;
        int rc = BZ2_bzDecompress(&Bzip);
        inUsed = in32 - Bzip.avail_in;
        outMade = out32 - Bzip.avail_out;
        if (rc == BZ_STREAM_END) return Step::End;
        if (rc == BZ_OK) return Step::Ok;
        Reason = rc == BZ_DATA_ERROR_MAGIC ? "not in the bzip2 format"
                 : rc == BZ_MEM_ERROR      ? "out of memory"
                 : rc == BZ_DATA_ERROR     ? "compressed data is corrupt"
                                           : "decoder failure";
        return Step::Failed;
      }
      case Compression::Xz: {
        Lzma.next_in = in;
        Lzma.avail_in = in32;
        Lzma.next_out = out;
        Lzma.avail_out = out32;
        lzma_ret r = lzma_code(&Lzma, inputEnded ? LZMA_FINISH : LZMA_RUN);
        inUsed = in32 - Lzma.avail_in;
        outMade = out32 - Lzma.avail_out;
        if (r == LZMA_STREAM_END) return Step::End;
        // Without progress at the end of the input, the stream was cut short:
        // the caller says so.
        if (r == LZMA_OK || r == LZMA_BUF_ERROR) return Step::Ok;
        Reason = LzmaReason(r);
        return Step::Failed;
      }
      case Compression::Zstd: {
        ZSTD_inBuffer input{in, in32, 0};
        ZSTD_outBuffer output{out, out32, 0};
        std::size_t rc = ZSTD_decompressStream(Zstd, &output, &input);
        inUsed = input.pos;
        outMade = output.pos;
        if (ZSTD_isError(rc)) {
          Reason = ZSTD_getErrorName(rc);
          return Step::Failed;
        }
        return rc == 0 ? Step::End : Step::Ok;
      }
      case Compression::None:
        break;
    }
    inUsed = outMade = 0;
    return Step::Failed;
  }
};

std::optional<Compression> DetectCompression(std::span<const unsigned char> first) {
  bool undecided = false;
  for (const Signature& s : Signatures) {
    std::size_t n = std::min(first.size(), s.Bytes.size());
    if (std::memcmp(first.data(), s.Bytes.data(), n) != 0) continue;
    if (n < s.Bytes.size()) {
      undecided = true;
      continue;
    }
    if (s.Format != Compression::Bzip2) return s.Format;
    if (first.size() == s.Bytes.size()) {
      undecided = true;
    } else if (first[3] >= '1' && first[3] <= '9') {
      return s.Format;
    }
  }
  if (undecided) return std::nullopt;
  return Compression::None;
}

const char* CompressionName(Compression format) {
  switch (format) {
    case Compression::Gzip: return "gzip";
    case Compression::Bzip2: return "bzip2";
    case Compression::Xz: return "xz";
    case Compression::Zstd: return "zstd";
    case Compression::None: break;
  }
  return "";
}

DecodedInput::DecodedInput(ByteSource source, bool raw)
    : Source(std::move(source)), Decided(raw), In(new unsigned char[InputSize]) {}

DecodedInput::~DecodedInput() = default;

Compression DecodedInput::Format() const { return Found; }

const std::string& DecodedInput::Error() const { return ErrorText; }

ssize_t DecodedInput::Fail(std::string reason) {
  ErrorText = std::string(CompressionName(Found)) + ": " + reason;
  DecoderFailed = true;
  return -1;
}

// Read's answer when the source gave no more bytes: blocked, or failed.
ssize_t DecodedInput::Stopped(Fill fill) { return fill == Fill::Blocked ? InputBlocked : -1; }

ssize_t DecodedInput::ReadSource(void* bytes, std::size_t size) {
  ssize_t n = Source(bytes, size);
  if (n == -1) ErrorText = std::strerror(errno);
  return n;
}

// More input behind what is held, which moves to the front first (once the
// first bytes need not be kept).
DecodedInput::Fill DecodedInput::FillInput() {
  // Until something is decoded, the first bytes stay while there is room.
  if (Made > 0 || InEnd == InputSize) StartHeld = false;
  if (InStart > 0 && !StartHeld) {
    std::memmove(In.get(), In.get() + InStart, InEnd - InStart);
    InEnd -= InStart;
    InStart = 0;
  }
  ssize_t n = ReadSource(In.get() + InEnd, InputSize - InEnd);
  if (n == InputBlocked) return Fill::Blocked;
  if (n < 0) return Fill::Failed;
  if (n == 0) InputEnded = true;
  InEnd += static_cast<std::size_t>(n);
  return Fill::Read;
}

// Reads until the first bytes tell the format; the bytes stay held. A read
// error or the end before that leaves the bytes read as plain input.
DecodedInput::Fill DecodedInput::Decide() {
  while (!Decided) {
    std::optional<Compression> format =
        DetectCompression(std::span<const unsigned char>(In.get() + InStart, InEnd - InStart));
    if (format || InputEnded) {
      Decided = true;
      Found = format.value_or(Compression::None);
      break;
    }
    Fill fill = FillInput();
    if (fill == Fill::Blocked) return fill;
    if (fill == Fill::Failed) {
      if (InEnd == InStart) return fill;
      // The bytes held come out first; the source reports its error again.
      ErrorText.clear();
      Decided = true;
    }
  }
  if (Found == Compression::None || State) return Fill::Read;
  State = std::make_unique<Codec>(Found);
  if (State->Init()) return Fill::Read;
  Fail(State->Reason);
  return Fill::Failed;
}

ssize_t DecodedInput::Decode(unsigned char* out, std::size_t size) {
  std::size_t made = 0;
  while (made == 0) {
    if (StreamEnded) {
      // After a complete stream: the end, or the next one of the same format.
      if (InStart == InEnd && !InputEnded) {
        if (Fill fill = FillInput(); fill != Fill::Read) return Stopped(fill);
        continue;
      }
      if (InStart == InEnd) {
        Ended = true;
        return 0;
      }
      if (Found != Compression::Zstd) {
        std::optional<Compression> next =
            DetectCompression(std::span<const unsigned char>(In.get() + InStart, InEnd - InStart));
        if (!next && !InputEnded) {
          if (Fill fill = FillInput(); fill != Fill::Read) return Stopped(fill);
          continue;
        }
        if (next != Found) return Fail("trailing data after the compressed data");
      }
      if (!State->Restart()) return Fail(State->Reason);
      StreamEnded = false;
    }
    if (InStart == InEnd && !InputEnded && !MayHaveOutput)
      if (Fill fill = FillInput(); fill != Fill::Read) return Stopped(fill);

    std::size_t used = 0;
    Step step = State->Run(In.get() + InStart, InEnd - InStart, InputEnded, out + made,
                           size - made, used, made);
    InStart += used;
    MayHaveOutput = made == size;
    if (step == Step::Failed) {
      Fail(State->Reason);
      // What was decoded before the failure comes out first.
      return made > 0 ? static_cast<ssize_t>(made) : -1;
    }
    if (step == Step::End) {
      StreamEnded = true;
      MayHaveOutput = false;
    } else if (made == 0 && used == 0) {
      // No progress: the decoder wants more input than is held.
      if (InputEnded) return Fail("unexpected end of file");
      MayHaveOutput = false;
      if (InStart < InEnd) {
        if (InEnd - InStart == InputSize) return Fail("decoder failure");
        if (Fill fill = FillInput(); fill != Fill::Read) return Stopped(fill);
      }
    }
  }
  return static_cast<ssize_t>(made);
}

ssize_t DecodedInput::Read(void* bytes, std::size_t size) {
  if (!ErrorText.empty()) return -1;
  if (Ended || size == 0) return 0;
  if (Fill fill = Decide(); fill != Fill::Read) return Stopped(fill);
  if (Found != Compression::None) {
    ssize_t n = Decode(static_cast<unsigned char*>(bytes), size);
    if (n > 0) {
      Made += static_cast<std::size_t>(n);
      return n;
    }
    // Data that only begins like a compressed stream (binary data, a header
    // and nothing else) is shown and copied as it is, from its first byte.
    if (n == 0 || !DecoderFailed || Made > 0 || !StartHeld) return n;
    Found = Compression::None;
    State.reset();
    ErrorText.clear();
    DecoderFailed = false;
    InStart = 0;
  }
  if (InStart < InEnd) {
    std::size_t n = std::min(size, InEnd - InStart);
    std::memcpy(bytes, In.get() + InStart, n);
    InStart += n;
    return static_cast<ssize_t>(n);
  }
  if (InputEnded) return 0;
  return ReadSource(bytes, size);
}

void DecodedInput::Detect() {
  if (ErrorText.empty()) Decide();
}

void DecodedInput::Resume() {
  if (Found == Compression::None) InputEnded = false;
}

namespace {

static_assert(InputBlocked == ReadBlocked, "the decoder answers the seam's word for no bytes yet");

// The seam's reader around the decoder; errno EIO stands for a decoder's
// failure, whose text Reason gives.
class Decoding final : public InputReader {
 public:
  Decoding(std::unique_ptr<InputReader> inner, bool raw) : Inner(std::move(inner)), Raw(raw) { Start(); }

  ssize_t Read(void* bytes, std::size_t size) override {
    ssize_t n = Decoder->Read(bytes, size);
    if (n == -1 && Decoder->Format() != Compression::None) errno = Failure = EIO;
    return n;
  }
  int Descriptor() const override { return Inner->Descriptor(); }
  // What a decoder has read can't be read again where a file grew.
  bool CanGrow() const override { return Inner->CanGrow() && Decoder->Format() == Compression::None; }
  InputChange Recheck() override {
    InputChange change = Inner->Recheck();
    if (change == InputChange::Grown) Decoder->Resume();
    if (change == InputChange::Shrunk) Start();
    return change;
  }
  int ChangeDescriptor() override { return Inner->ChangeDescriptor(); }
  std::string Reason(int error) const override {
    return error == Failure && !Decoder->Error().empty() ? Decoder->Error() : Inner->Reason(error);
  }

 private:
  // A new decoder from the input's start; a file tells its format at once.
  void Start() {
    Decoder = std::make_unique<DecodedInput>(
        [this](void* bytes, std::size_t size) { return Inner->Read(bytes, size); }, Raw);
    if (Inner->CanGrow()) Decoder->Detect();
  }

  std::unique_ptr<InputReader> Inner;
  bool Raw;
  std::unique_ptr<DecodedInput> Decoder;
  int Failure = 0;
};

}  // namespace

std::unique_ptr<InputReader> DecodingReader(std::unique_ptr<InputReader> inner, bool raw) {
  return std::make_unique<Decoding>(std::move(inner), raw);
}
