// The browse window record and its line store.
//
// A window owns its lines. `Lines` is an array of pointers that grows by 50
// slots at a time (`Capacity` counts the slots); the line records and their
// texts live in the window's own storage (`Store`): chains of large blocks
// filled one after another, so a stored line costs its text, a NUL, one record
// and one pointer, and no allocation of its own. Everything goes at once in
// ViwFreeLines.
//
// Once the blocks hold SpillAfter bytes, new blocks (and the array of pointers,
// once it is that big) are mapped from a file of the window's own, made in
// $TMPDIR (or /tmp) and unlinked at once: a pipe of any size then costs disk
// and page cache, which the kernel can write back, instead of private memory.
// Its space is reserved before a block is used, so a full disk shows as a
// failed allocation, never as a fault; without the file the blocks come from
// memory as before.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "seam.h"
#include "viw_internal.h"

namespace {

constexpr std::uint32_t LineSlotsStep = 50;

constexpr std::size_t SpillAfter = std::size_t{64} << 20;
constexpr std::size_t SpillBlock = std::size_t{64} << 20;

// One block of storage; its data follows the header.
struct Block {
  Block* Next;
  std::size_t Size;
  std::size_t Used;
  bool Mapped;  // from the spill file
};

constexpr std::size_t BlockHeader =
    (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

char* BlockData(Block* block) { return reinterpret_cast<char*>(block) + BlockHeader; }

// Blocks start small (a help window holds a few hundred lines) and double up to
// the largest size, so a big file needs few of them.
constexpr std::size_t FirstRecordBlock = 64 * sizeof(ViwLine);
constexpr std::size_t LargestRecordBlock = 4096 * sizeof(ViwLine);
constexpr std::size_t FirstTextBlock = 4096;
constexpr std::size_t LargestTextBlock = 1 << 20;

// The unlinked file that blocks spill to, mapped in chunks of SpillBlock bytes
// (or one as big as a larger request) that blocks are carved from.
struct SpillFile {
  int Fd = -1;
  bool Failed = false;  // could not be made: memory it is
  std::uint64_t Size = 0;
  struct Chunk {
    char* At;
    std::size_t Size;
    std::size_t Used;
  };
  std::vector<Chunk> Chunks;

  // A mapping of bytes bytes at the file's end, its space reserved; null when
  // there is no file or no room on its disk.
  void* Map(std::size_t bytes) {
    if (Failed) return nullptr;
    if (Fd < 0) {
      const char* dir = std::getenv("TMPDIR");
      std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zampo-XXXXXX";
      Fd = mkostemp(path.data(), O_CLOEXEC);
      if (Fd < 0) {
        Failed = true;
        return nullptr;
      }
      unlink(path.c_str());
    }
    if (posix_fallocate(Fd, static_cast<off_t>(Size), static_cast<off_t>(bytes)) != 0) return nullptr;
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, static_cast<off_t>(Size));
    if (at == MAP_FAILED) return nullptr;
    Size += bytes;
    return at;
  }
  // bytes (aligned) from the last chunk, or from a new one.
  void* Carve(std::size_t bytes) {
    bytes = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (Chunks.empty() || Chunks.back().Size - Chunks.back().Used < bytes) {
      std::size_t size = std::max(bytes, SpillBlock);
      void* at = Map(size);
      if (!at) return nullptr;
      Chunks.push_back({static_cast<char*>(at), size, 0});
    }
    Chunk& chunk = Chunks.back();
    void* at = chunk.At + chunk.Used;
    chunk.Used += bytes;
    return at;
  }
  void Close() {
    for (const Chunk& c : Chunks) munmap(c.At, c.Size);
    Chunks.clear();
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
};

struct LineStore {
  Block* Records = nullptr;  // the head is the block being filled
  Block* Texts = nullptr;
  std::size_t NextRecordSize = FirstRecordBlock;
  std::size_t NextTextSize = FirstTextBlock;
  // Lines not yet measured that could be longer than LongestLine: measuring
  // waits until the shift or the scroll marks ask, so reading stays fast.
  std::vector<std::int32_t> Unmeasured;
  std::size_t HeldBytes = 0;  // of the blocks from memory
  SpillFile Spill;
  std::size_t LinesMapped = 0;  // bytes of the mapped array of pointers; 0: from memory
  std::size_t LinesHeld = 0;    // bytes of the array from memory
};

Block* NewBlock(LineStore& store, std::size_t size) {
  Block* block = nullptr;
  bool mapped = false;
  if (store.HeldBytes + size > SpillAfter) {
    block = static_cast<Block*>(store.Spill.Carve(BlockHeader + size));
    mapped = block != nullptr;
  }
  if (!block) {
    block = static_cast<Block*>(std::malloc(BlockHeader + size));
    if (!block) return nullptr;
    store.HeldBytes += BlockHeader + size;
  }
  block->Next = nullptr;
  block->Size = size;
  block->Used = 0;
  block->Mapped = mapped;
  return block;
}

// Mapped blocks go with the spill file.
void FreeChain(Block* block) {
  while (block) {
    Block* next = block->Next;
    if (!block->Mapped) std::free(block);
    block = next;
  }
}

// Room for slots pointers: the array grows in memory up to SpillAfter bytes,
// then doubles in the spill file. False when there is no room.
bool GrowLines(ViwWindow* window, LineStore& store, std::uint32_t slots) {
  std::size_t bytes = std::size_t{slots} * sizeof(ViwLine*);
  if (store.LinesMapped >= bytes) return true;
  if (bytes > SpillAfter && !store.Spill.Failed) {
    std::size_t size = std::max(bytes, std::max(store.LinesMapped * 2, SpillAfter * 2));
    if (void* at = store.Spill.Map(size)) {
      std::size_t used = std::size_t{window->Capacity} * sizeof(ViwLine*);
      if (used) std::memcpy(at, window->Lines, used);
      if (store.LinesMapped)
        munmap(window->Lines, store.LinesMapped);
      else
        std::free(window->Lines);
      window->Lines = static_cast<ViwLine**>(at);
      store.LinesMapped = size;
      return true;
    }
    if (store.LinesMapped) return false;  // a mapped array can't go back to memory
  }
  if (store.LinesHeld >= bytes) return true;
  // Reserved in doubling steps (Capacity still grows by 50 slots), so that
  // millions of lines cost a few reallocations, up to where the spill begins.
  std::size_t want = std::max(bytes, store.LinesHeld * 2);
  if (!store.Spill.Failed) want = std::min(want, std::max(bytes, SpillAfter));
  void* grown = std::realloc(window->Lines, want);
  if (!grown && want > bytes) grown = std::realloc(window->Lines, want = bytes);
  if (!grown) return false;
  window->Lines = static_cast<ViwLine**>(grown);
  store.LinesHeld = want;
  return true;
}

// A free record slot in the head block, allocating a block when the head is full.
// The slot is taken only by CommitRecord, so a later failure gives nothing back.
ViwLine* RecordSlot(LineStore& store) {
  Block* head = store.Records;
  if (!head || head->Size - head->Used < sizeof(ViwLine)) {
    Block* block = NewBlock(store, store.NextRecordSize);
    if (!block) return nullptr;
    block->Next = head;
    store.Records = block;
    if (store.NextRecordSize < LargestRecordBlock) store.NextRecordSize *= 2;
    head = block;
  }
  return reinterpret_cast<ViwLine*>(BlockData(head) + head->Used);
}

void CommitRecord(LineStore& store) { store.Records->Used += sizeof(ViwLine); }

// Room for size bytes of text. A text too big for the blocks of the moment gets
// a block of its own behind the head, so the head keeps filling.
char* TextRoom(LineStore& store, std::size_t size) {
  Block* head = store.Texts;
  if (head && head->Size - head->Used >= size) {
    char* at = BlockData(head) + head->Used;
    head->Used += size;
    return at;
  }
  if (head && size > store.NextTextSize / 4) {
    Block* block = NewBlock(store, size);
    if (!block) return nullptr;
    block->Used = size;
    block->Next = head->Next;
    head->Next = block;
    return BlockData(block);
  }
  Block* block = NewBlock(store, size > store.NextTextSize ? size : store.NextTextSize);
  if (!block) return nullptr;
  if (store.NextTextSize < LargestTextBlock) store.NextTextSize *= 2;
  block->Next = head;
  store.Texts = block;
  block->Used = size;
  return BlockData(block);
}

// What a copy saw of the bytes: any above 0x7F, the tabs, any ESC or BS.
struct TextKind {
  bool High;
  std::size_t Tabs;
  bool Escapes;
};

// Copies n bytes, looking at them sixteen at a time as they go.
TextKind CopyText(char* out, const char* in, std::size_t n) {
  std::size_t i = 0;
  TextKind kind{false, 0, false};
#if defined(__SSE2__)
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i esc = _mm_set1_epi8('\x1B');
  const __m128i backspace = _mm_set1_epi8('\b');
  __m128i high = _mm_setzero_si128();
  __m128i escapes = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
    high = _mm_or_si128(high, x);
    escapes = _mm_or_si128(escapes, _mm_or_si128(_mm_cmpeq_epi8(x, esc), _mm_cmpeq_epi8(x, backspace)));
    if (auto tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, tab))))
      kind.Tabs += static_cast<std::size_t>(__builtin_popcount(tabs));
  }
  kind.High = _mm_movemask_epi8(high) != 0;
  kind.Escapes = _mm_movemask_epi8(escapes) != 0;
#endif
  for (; i < n; ++i) {
    out[i] = in[i];
    if (static_cast<unsigned char>(in[i]) >= 0x80) kind.High = true;
    if (in[i] == '\t') ++kind.Tabs;
    if (in[i] == '\x1B' || in[i] == '\b') kind.Escapes = true;
  }
  return kind;
}

// The most cells a line can take: a cell a byte but for its tabs.
std::uint64_t MostCells(const ViwWindow* window, const ViwLine* line, std::size_t tabs) {
  return static_cast<std::uint64_t>(line->Length) +
         tabs * static_cast<std::uint64_t>(std::max(window->TabWidth - 1, 0));
}

void Measure(ViwWindow* window, const ViwLine* line) {
  std::uint64_t cells = LineFormWidth(ViwLineForm(window), std::string_view(line->Text, static_cast<std::size_t>(line->Length)));
  window->LongestLine = static_cast<std::int32_t>(
      std::max<std::uint64_t>(static_cast<std::uint64_t>(window->LongestLine), std::min<std::uint64_t>(cells, INT32_MAX)));
}

LineStore* StoreOf(ViwWindow* window) {
  if (!window->Store) window->Store = new (std::nothrow) LineStore;
  return static_cast<LineStore*>(window->Store);
}

}  // namespace

int ViwWindowOpen(ViwWindow* window) {
  if (window->IsOpen) return 0;
  if (window->PastEofChar == 0) {
    window->PastEofChar = ' ';
    window->PastEofAttr = window->LineAttr;
  }
  if (window->FillChar == 0) window->FillChar = ' ';
  if (window->ShiftStep == 0) window->ShiftStep = 8;
  if (window->ReadChunk == 0) window->ReadChunk = 50;
  if (window->Charset == ViwCharsetLocale)
    window->Charset = ConsoleTextIsUtf8() ? ViwCharsetUtf8 : ViwCharsetCp437;
  window->AtEof = window->ReadMore || window->ReadMany ? 0 : 1;
  if (window->FindKey == 0) window->FindKey = ViwDefaultFindKey;
  if (window->NextKey == 0) window->NextKey = ViwDefaultNextKey;
  if (window->PrevKey == 0) window->PrevKey = ViwDefaultPrevKey;
  if (!window->Matcher) window->Matcher = ViwDefaultMatch;
  window->IsOpen = 1;
  return 0;
}

int ViwCheckOpen(ViwWindow* window) {
  if (window->IsOpen) return 0;
  ViwMessage(window, "ERROR: \"ViwWindowOpen\" required.");
  return ViwErrNotOpen;
}

int ViwAddLine(ViwWindow* window, char* text, std::uint32_t length) {
  if (int rc = ViwCheckOpen(window)) return rc;
  if (window->LineAt) return ViwErrGrowLines;  // the caller keeps the lines
  if (window->LineCount >= Seam().LineLimit) return ViwErrTooManyLines;
  if (!(window->Flags & ViwKeepLineEnds)) {
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
      text[--length] = '\0';
  }
  // A line's length is held in 32 signed bits; a longer one gets no memory.
  if (length > static_cast<std::uint32_t>(INT32_MAX)) return ViwErrNoMemory;

  LineStore* store = StoreOf(window);
  if (static_cast<std::uint32_t>(window->LineCount) + 1 > window->Capacity) {
    std::uint32_t slots = window->Capacity + LineSlotsStep;
    if (!store || !SeamMayAllocate() || !GrowLines(window, *store, slots)) return ViwErrGrowLines;
    window->Capacity = slots;
  }
  if (!store) return ViwErrNoMemory;
  ViwLine* line = SeamMayAllocate() ? RecordSlot(*store) : nullptr;
  if (!line) return ViwErrNoMemory;
  char* copy = SeamMayAllocate() ? TextRoom(*store, length + 1) : nullptr;
  if (!copy) return ViwErrNoMemory;
  CommitRecord(*store);

  TextKind kind = CopyText(copy, text, length);
  copy[length] = '\0';
  line->Flags = 0;
  line->Attr = window->LineAttr;
  line->Length = static_cast<std::int32_t>(length);
  line->Text = copy;
  window->Lines[window->LineCount++] = line;
  window->StoredBytes += ViwLineCost(line->Length);
  // A line of ASCII without tabs (nor escapes read) has a cell a byte; no
  // other line is wider than its bytes and what its tabs add, so most lines
  // need no closer look.
  if (!kind.High && kind.Tabs == 0 && !(kind.Escapes && window->Escapes)) {
    window->LongestLine = std::max(window->LongestLine, line->Length);
  } else if (MostCells(window, line, kind.Tabs) > static_cast<std::uint64_t>(window->LongestLine)) {
    try {
      store->Unmeasured.push_back(window->LineCount - 1);
    } catch (const std::bad_alloc&) {
      Measure(window, line);
    }
  }
  return 0;
}

std::int32_t ViwRightLimit(ViwWindow* window, std::int64_t enough) {
  auto* store = static_cast<LineStore*>(window->Store);
  auto limit = [&] { return std::max(window->LongestLine - window->Cols, 0); };
  if (window->MeasureLines) window->MeasureLines(window, enough);
  if (!store) return limit();
  std::vector<std::int32_t>& pending = store->Unmeasured;
  while (!pending.empty() && limit() <= enough) {
    const ViwLine* line = window->Lines[pending.back()];
    pending.pop_back();
    std::size_t tabs = static_cast<std::size_t>(std::count(line->Text, line->Text + line->Length, '\t'));
    if (MostCells(window, line, tabs) > static_cast<std::uint64_t>(window->LongestLine)) Measure(window, line);
  }
  return limit();
}

std::int32_t ViwLongestLine(ViwWindow* window) {
  ViwRightLimit(window);
  return window->LongestLine;
}

int ViwFreeLines(ViwWindow* window) {
  if (int rc = ViwCheckOpen(window)) return rc;
  bool linesMapped = false;
  if (auto* store = static_cast<LineStore*>(window->Store)) {
    FreeChain(store->Records);
    FreeChain(store->Texts);
    if (store->LinesMapped) {
      munmap(window->Lines, store->LinesMapped);
      linesMapped = true;
    }
    store->Spill.Close();
    delete store;
    window->Store = nullptr;
  }
  if (!linesMapped) std::free(window->Lines);
  window->Lines = nullptr;
  window->LineCount = 0;
  window->StoredBytes = window->CountedBytes = 0;
  window->CountedLines = 0;
  window->ViewState &= static_cast<std::uint16_t>(~(ViwStateNoMemory | ViwStateLineLimit));
  window->LongestLine = 0;
  window->Capacity = 0;
  window->TopLine = 0;
  window->ColumnOffset = 0;
  window->SearchActive = 0;
  return 0;
}

int ViwPrevSelectable(ViwWindow* window, std::int32_t start, std::int32_t* index) {
  std::int32_t i = start - 1;
  if (i > window->LineCount - 1) i = window->LineCount - 1;
  for (; i >= 0; --i) {
    if (!(ViwLineAt(window, i)->Flags & ViwLineSkip)) {
      *index = i;
      return 0;
    }
  }
  *index = start;
  return -1;
}

int ViwNextSelectable(ViwWindow* window, std::int32_t start, std::int32_t* index) {
  std::int32_t i = start < -1 ? 0 : start + 1;
  for (;; ++i) {
    while (i >= window->LineCount) {
      if (window->AtEof) {
        *index = start;
        return -1;
      }
      std::int32_t before = window->LineCount;
      ViwReadMore(window, ViwReadToSelectable, 1);
      if (window->LineCount == before) {
        *index = start;
        return -1;
      }
    }
    if (!(ViwLineAt(window, i)->Flags & ViwLineSkip)) {
      *index = i;
      return 0;
    }
  }
}
