// GenerateMetaData on its own: the document the driver makes for every block that Read
// delivers, from the template (XML resource 120) and the settings' current document of a real
// session with the simulated scanner (so the settings are those a user's scan has). Cases: a
// middle block and a side's last block of grey simplex, a block of a duplex colour side, a
// colour JPEG block and a block of interleaved sides. Also the JFIF header that starts each JPEG
// side. Baselines measured in the same run: vs_block_memcpy is the time over copying the block
// that the document describes (memcpy), usb2_block_pct the time as a share of that block's
// USB 2.0 transfer at 40 MB/s.
//
//   ninja -C build-bench bench_metadata && build-bench/bench/bench_metadata
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/common/InProcessScanner.h"
#include "bench/common/Measure.h"
#include "bench/common/PageReader.h"
#include "lld/driver/ModuleResources.h"
#include "lld/driver/jpeg/JfifSide.h"
#include "lld/driver/metadata/MetaData.h"
#include "lld/settings/CurrentStamp.h"

namespace lmn45::bench {
namespace {

using lld::metadata::MetaDataJob;

// A letter page at 300 dpi.
constexpr WORD kResolution = 300;
constexpr DWORD kPixels = 2550;
constexpr DWORD kLines = 3300;

struct MetaCase {
  const char* name;
  ScanChoice choice;
  bool sideEnded;
  bool interleaved;  // both sides' lines in one block (chunk interleave)
};

AvisionWindowDesc WindowOf(const ScanChoice& choice) {
  AvisionWindowDesc desc;
  std::memset(&desc, 0, sizeof desc);
  const bool colour = IsColour(choice.mode);
  const DWORD lines = choice.duplex ? 2 * kLines : kLines;
  desc.XRes = desc.YRes = kResolution;
  desc.ImageComp = colour ? 5 : (choice.mode == ScanMode::LineArt ? 0 : 2);
  desc.PixelNum = static_cast<WORD>(colour ? 3 * kPixels : kPixels);
  desc.LineNum = static_cast<WORD>(lines & 0xFFFF);
  desc.HiByteLineNum = static_cast<BYTE>(lines >> 16);
  desc.SetCapEx1 = choice.duplex ? 0x10 : 0x00;
  desc.CompressType = IsJpeg(choice.mode) ? 1 : 0;
  desc.CompressArg = colour ? 2 : 4;
  return desc;
}

std::wstring TemplateText() {
  BSTR text = nullptr;
  if (!GetXMLfromResources(DriverModuleHandle(), &text, IDR_XML_METADATA)) return {};
  std::wstring value(text, SysStringLen(text));
  SysFreeString(text);
  return value;
}

void ReportAgainstBlock(benchmark::State& state, double nanos, DWORD blockBytes);

void MakeDocuments(benchmark::State& state, MetaCase c) {
  std::wstring current;
  {
    InProcessScanner scanner;
    std::string error;
    if (!scanner.Start(c.choice, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    current = scanner.CurrentSettings();
  }
  const std::wstring templateXml = TemplateText();
  if (templateXml.empty()) {
    state.SkipWithError("no metadata template (resource 120)");
    return;
  }
  const AvisionWindowDesc desc = WindowOf(c.choice);
  const DWORD bytesPerLine = IsColour(c.choice.mode) ? 3 * kPixels : kPixels;
  const DWORD blockLines = static_cast<DWORD>(BlockLimit(c.choice.mode) / bytesPerLine);
  const DWORD blockBytes = IsJpeg(c.choice.mode) ? 0x10000 : blockLines * bytesPerLine;
  // The driver compiles the template once per module and stamps each settings text.
  const auto compiled = lld::metadata::MetaDataTemplate::Compile(templateXml.c_str());
  MetaDataJob job;
  job.metaTemplate = compiled.get();
  job.currentSettings = current.c_str();
  job.currentStamp = NewCurrentStamp();
  job.bytesPerLine = bytesPerLine;
  job.pageCounter = 3;
  job.pageInJob = 3;
  job.sideLines = c.sideEnded ? kLines : 20 * blockLines;
  job.frontSideLines = job.sideLines;
  job.sideBytes = IsJpeg(c.choice.mode) ? 20 * blockBytes : job.sideLines * bytesPerLine;
  job.chunkInterleave = c.interleaved;
  job.chunkLines = 16;
  const DWORD lines = IsJpeg(c.choice.mode) ? 0 : blockLines;
  const DWORD extendedInfo1 = c.sideEnded ? kPixels : 0;
  const DWORD extendedInfo2 = c.sideEnded ? kLines : 0;

  // One document first: the settings' document is parsed once per change, not per block.
  BSTR doc = nullptr;
  if (!lld::metadata::GenerateMetaData(desc, lines, blockBytes, c.sideEnded, &doc, L"ADF", extendedInfo1,
                                       extendedInfo2, 0, false, 0, job)) {
    state.SkipWithError("GenerateMetaData failed");
    return;
  }
  SysFreeString(doc);
  Stopwatch watch;
  for (auto _ : state) {
    doc = nullptr;
    const bool ok = lld::metadata::GenerateMetaData(desc, lines, blockBytes, c.sideEnded, &doc, L"ADF",
                                                    extendedInfo1, extendedInfo2, 0, false, 0, job);
    benchmark::DoNotOptimize(ok);
    SysFreeString(doc);
  }
  ReportAgainstBlock(state, watch.Nanos(), blockBytes);
}

// The time per call against copying the block (memcpy) and moving it over USB 2.0.
void ReportAgainstBlock(benchmark::State& state, double nanos, DWORD blockBytes) {
  if (state.iterations() == 0) return;
  const double perCall = nanos / static_cast<double>(state.iterations());
  const double copy = MemcpyNanosPerByte(blockBytes, blockBytes, 0.05) * blockBytes;
  state.counters["block_bytes"] = blockBytes;
  state.counters["vs_block_memcpy"] = perCall / copy;
  state.counters["usb2_block_pct"] = 100.0 * perCall / (blockBytes * Usb2NanosPerByte());
}

// The JFIF header of one side.
void WriteHeaders(benchmark::State& state, ScanChoice choice, bool restartMarkers) {
  const AvisionWindowDesc desc = WindowOf(choice);
  std::vector<BYTE> header(1024);
  DWORD length = 0;
  if (!lld::jpeg::WriteJfifSideHeader(header.data(), static_cast<DWORD>(header.size()), desc, restartMarkers,
                                      &length)) {
    state.SkipWithError("WriteJfifSideHeader failed");
    return;
  }
  Stopwatch watch;
  for (auto _ : state) {
    const bool ok = lld::jpeg::WriteJfifSideHeader(header.data(), static_cast<DWORD>(header.size()), desc,
                                                   restartMarkers, &length);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.counters["header_bytes"] = length;
  ReportAgainstBlock(state, watch.Nanos(), static_cast<DWORD>(BlockLimit(choice.mode)));
}

void Register() {
  const MetaCase cases[] = {
      {"grey/simplex/block", {ScanMode::Grey, false}, false, false},
      {"grey/simplex/side_end", {ScanMode::Grey, false}, true, false},
      {"lineart/simplex/block", {ScanMode::LineArt, false}, false, false},
      {"colour/duplex/block", {ScanMode::Colour, true}, false, false},
      {"colour_jpeg/simplex/block", {ScanMode::ColourJpeg, false}, false, false},
      {"colour_jpeg/simplex/side_end", {ScanMode::ColourJpeg, false}, true, false},
      {"grey/duplex/interleaved_block", {ScanMode::Grey, true}, false, true},
  };
  for (const MetaCase& c : cases) {
    benchmark::RegisterBenchmark((std::string("GenerateMetaData/") + c.name).c_str(), MakeDocuments, c)
        ->Unit(benchmark::kMicrosecond);
  }
  for (ScanMode mode : {ScanMode::ColourJpeg, ScanMode::GreyJpeg}) {
    for (bool restart : {false, true}) {
      benchmark::RegisterBenchmark(("JfifHeader/" + ModeName(mode) + (restart ? "/restart" : "/plain")).c_str(),
                                   WriteHeaders, ScanChoice{mode, false}, restart);
    }
  }
}

}  // namespace
}  // namespace lmn45::bench

int main(int argc, char** argv) { return lmn45::bench::RunBenchmarks(argc, argv, lmn45::bench::Register); }
