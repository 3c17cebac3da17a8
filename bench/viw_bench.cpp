// The browse window on the in-memory console: storing lines, End over a million
// lines from a synthetic source, a search that finds nothing, the memory a
// stored line costs beyond its text, and the width of a line with colours.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <string>

#include "console.h"
#include "lineform.h"
#include "memory_console.h"
#include "viw.h"

namespace {

constexpr int LineLength = 80;
constexpr std::int32_t MillionLines = 1000000;

// 80 characters, the line number written into them.
struct SyntheticSource {
  std::int32_t Total = 0;
  std::int32_t Next = 0;
  char Text[LineLength + 2];
};

SyntheticSource Source;

void MakeLine(std::int32_t number, char* text) {
  std::memset(text, 'a' + number % 26, LineLength);
  for (int i = 9; i >= 0; --i, number /= 10) text[i] = static_cast<char>('0' + number % 10);
  text[LineLength] = '\n';
  text[LineLength + 1] = '\0';
}

int ReadSynthetic(ViwWindow* window) {
  if (Source.Next >= Source.Total) return 1;
  MakeLine(Source.Next++, Source.Text);
  return ViwAddLine(window, Source.Text, LineLength + 1);
}

void SetUpWindow(ViwWindow& w, std::int32_t lines) {
  w = ViwWindow{};
  w.ScreenRow = 1;
  w.ScreenCol = 1;
  w.Rows = 22;
  w.Cols = 78;
  w.LineAttr = 0x1F;
  w.BarAttr = 0x5E;
  w.StatusAttr = 0x3B;
  w.StatusText = "LINE: %lu  COL: %d  FILE: BENCH.TXT";
  w.ReadMore = ReadSynthetic;
  Source.Total = lines;
  Source.Next = 0;
  ViwWindowOpen(&w);
}

std::size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_AddLine(benchmark::State& state) {
  MemoryConsole console;
  ConsoleInstall(&console);
  char text[LineLength + 2];
  MakeLine(7, text);
  for (auto _ : state) {
    ViwWindow w;
    SetUpWindow(w, 0);
    for (std::int32_t i = 0; i < MillionLines; ++i) ViwAddLine(&w, text, LineLength);
    benchmark::DoNotOptimize(w.Lines);
    ViwFreeLines(&w);
  }
  state.SetItemsProcessed(state.iterations() * MillionLines);
  ConsoleInstall(nullptr);
}
BENCHMARK(BM_AddLine)->Unit(benchmark::kMillisecond);

// End on a fresh window: reading everything in chunks of 50, repainting after
// each; the key loop then waits, and the console's empty script ends it.
void BM_EndOverMillionLines(benchmark::State& state) {
  MemoryConsole console;
  ConsoleInstall(&console);
  std::size_t bytesBeyondText = 0;
  for (auto _ : state) {
    ViwWindow w;
    SetUpWindow(w, MillionLines);
    w.PendingKey = KeyEnd;
    std::size_t before = HeapInUse();
    ViwProcessKeys(&w);
    bytesBeyondText = HeapInUse() - before - std::size_t{MillionLines} * LineLength;
    if (w.LineCount != MillionLines || w.BarLine != MillionLines - 1)
      state.SkipWithError("End did not reach the last line");
    ViwFreeLines(&w);
  }
  state.SetItemsProcessed(state.iterations() * MillionLines);
  state.counters["bytes_per_line_beyond_text"] =
      static_cast<double>(bytesBeyondText) / MillionLines;
  ConsoleInstall(nullptr);
}
BENCHMARK(BM_EndOverMillionLines)->Unit(benchmark::kMillisecond);

// A forward search through a million stored lines that finds nothing.
void BM_SearchMiss(benchmark::State& state) {
  MemoryConsole console;
  ConsoleInstall(&console);
  ViwWindow w;
  SetUpWindow(w, MillionLines);
  ViwReadMore(&w, ViwReadToEnd, 0);
  char needle[] = "Zq9";
  w.SearchText = needle;
  w.SearchActive = 1;
  for (auto _ : state) {
    w.SearchLine = 0;
    w.SearchCol = 0;
    w.SearchRestart = 0;
    w.Found = 0;
    ViwFindNext(&w);
    if (w.Found) state.SkipWithError("found what is not there");
  }
  state.SetItemsProcessed(state.iterations() * MillionLines);
  state.SetBytesProcessed(state.iterations() * std::int64_t{MillionLines} * LineLength);
  ViwFreeLines(&w);
  ConsoleInstall(nullptr);
}
BENCHMARK(BM_SearchMiss)->Unit(benchmark::kMillisecond);

// The width of a log line of 200 characters, plain (0) and as grep --color
// writes it with its date and a word coloured (1): the cost of reading the
// sequences as lines are measured.
void BM_LineFormWidth(benchmark::State& state) {
  std::string line = "2026-12-05 00012 INFO request served user cache miss ERROR db query took ms";
  while (line.size() < 200) line += " GET /api/v1/items session token expired retry";
  if (state.range(0))
    line = "\x1B[01;31m\x1B[K2026-12-05\x1B[m\x1B[K" + line.substr(10, 40) + "\x1B[01;31m\x1B[KERROR\x1B[m\x1B[K" +
           line.substr(55);
  const LineForm form{LineCharset::Utf8, 8, true};
  for (auto _ : state) benchmark::DoNotOptimize(LineFormWidth(form, line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_LineFormWidth)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
