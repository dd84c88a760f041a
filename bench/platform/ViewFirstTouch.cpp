// What the first touch of a view's pages costs against the same bytes through a view whose pages
// are already in place, for shared memory of a raster page's size (12 MiB, a duplex colour page
// at 150 dpi):
//  - Write/kept: a mapping's view that stays, written whole again and again: every page is in
//    place, as in a view that a later read takes up again (UnmapViewOfFile keeps it); the baseline;
//  - Write/fresh_mapping: a new mapping made, mapped, written whole and closed, as a host's new
//    buffer per job is (the system's zero-filled pages and the view's page-table entries);
//  - Write/fresh_view and Read/fresh_view: a new view of memory whose pages exist already
//    (written through another view that stays, as the other process of a shared buffer holds
//    it), made ready as the raster segment does (MADV_POPULATE_WRITE, or _READ) and written or
//    read whole: the cost of the view's own page-table entries alone;
//  - Read/kept: the bytes read through the view that stays, the baseline of the reads.
// Counters: us_per_page (4 KiB) and, for the fresh cases, vs_kept (their time over the kept
// view's in the same run). Where a hypervisor fills the page tables behind the guest's, each
// page's first touch through a view costs microseconds.
//
//   ninja -C build/plain bench_platform_views && build/plain/bench/platform/bench_platform_views
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/memory/FileMapping.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = size_t{12} << 20;
constexpr double kPages = static_cast<double>(kBytes / 4096);

// Seconds per iteration of the kept views, for the ratios of the fresh cases that follow them.
double g_keptWrite = 0, g_keptRead = 0;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The figures of a run whose iterations took `seconds` in all.
void Report(benchmark::State& state, double seconds, double keptBaseline, double* kept) {
  const double perIteration = state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["us_per_page"] = perIteration * 1e6 / kPages;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  if (kept) *kept = perIteration;
  if (keptBaseline > 0 && perIteration > 0) state.counters["vs_kept"] = perIteration / keptBaseline;
}

// A mapping of kBytes with one view that stays, its memory written once through it.
struct HeldMapping {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(kBytes),
                                      nullptr);
  BYTE* view = mapping ? static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBytes)) : nullptr;
  HeldMapping() {
    if (view) memset(view, 1, kBytes);
  }
  ~HeldMapping() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
  }
};

// Shared memory of kBytes whose pages exist, written through a view that stays; fresh views of it
// are mapped from its descriptor.
struct PresentMemory {
  int fd = memfd_create("view-first-touch", MFD_CLOEXEC);
  BYTE* held = nullptr;
  PresentMemory() {
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kBytes)) != 0) return;
    void* view = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return;
    held = static_cast<BYTE*>(view);
    memset(held, 1, kBytes);
  }
  ~PresentMemory() {
    if (held) munmap(held, kBytes);
    if (fd >= 0) close(fd);
  }
  // A new view, its page-table entries asked for in one call as the raster segment does.
  BYTE* FreshView(bool write) const {
    void* view = mmap(nullptr, kBytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return nullptr;
    madvise(view, kBytes, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
    return static_cast<BYTE*>(view);
  }
};

// What a read of the whole view leaves, so that the reads are not left out.
BYTE Sum(const BYTE* bytes) {
  BYTE sum = 0;
  for (size_t i = 0; i < kBytes; i += 64) sum = static_cast<BYTE>(sum + bytes[i]);
  return sum;
}

// Runs `body` once per iteration, timed; its seconds in all (negative when body failed, with the
// run skipped).
template <typename Body>
double Timed(benchmark::State& state, Body body) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!body()) {
      state.SkipWithError("no mapping or view");
      return -1;
    }
    benchmark::ClobberMemory();
    const double took = Since(start);
    state.SetIterationTime(took);
    seconds += took;
  }
  return seconds;
}

void WriteKept(benchmark::State& state) {
  HeldMapping held;
  const double seconds = Timed(state, [&] { return held.view && memset(held.view, 2, kBytes); });
  if (seconds >= 0) Report(state, seconds, 0, &g_keptWrite);
}

void WriteFreshMapping(benchmark::State& state) {
  const double seconds = Timed(state, [] { return HeldMapping().view != nullptr; });
  if (seconds >= 0) Report(state, seconds, g_keptWrite, nullptr);
}

void ReadKept(benchmark::State& state) {
  HeldMapping held;
  const double seconds = Timed(state, [&] {
    if (!held.view) return false;
    benchmark::DoNotOptimize(Sum(held.view));
    return true;
  });
  if (seconds >= 0) Report(state, seconds, 0, &g_keptRead);
}

// A fresh view of present memory per iteration, written or read whole, then unmapped.
void FreshView(benchmark::State& state, bool write) {
  PresentMemory memory;
  const double seconds = Timed(state, [&] {
    BYTE* view = memory.held ? memory.FreshView(write) : nullptr;
    if (!view) return false;
    if (write)
      memset(view, 2, kBytes);
    else
      benchmark::DoNotOptimize(Sum(view));
    munmap(view, kBytes);
    return true;
  });
  if (seconds >= 0) Report(state, seconds, write ? g_keptWrite : g_keptRead, nullptr);
}

}  // namespace

// The kept views first: the fresh cases' ratios need them.
BENCHMARK(WriteKept)->Name("Write/kept")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFreshMapping)->Name("Write/fresh_mapping")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreshView, write, true)->Name("Write/fresh_view")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadKept)->Name("Read/kept")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreshView, read, false)->Name("Read/fresh_view")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
