// The block documents of whole raw jobs through Read, byte for byte against the stored ones
// (tests/golden/ReadDocuments.txt): each line is a job's name, the block's number, its boundary,
// its size and its document. Raw jobs only: their documents do not depend on the pictures.
//
// Rewriting the stored documents (only when the documents are meant to change):
//   LMN45_WRITE_GOLDEN=1 lld_driver_scan_test --gtest_filter='*StoredDocuments*'
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "lld/driver/tests/ScanFixture.h"
#include "platform/base/Utf.h"

namespace lmn45::driver::testing {
namespace {

// Runs a table of raw scan jobs against the simulated scanner and turns their blocks into one
// text, a record per block. That text either replaces the stored file or is compared with it,
// depending on an environment variable. Each job opens its own session, adjusts the simulated
// pages, sets the window, reads to the end of the job and closes. The comparison starts only after
// the last job has finished.
class ScanDocumentsTest : public ScanFixture {};

struct Job {
  const char* name;
  DWORD sheets;
  BYTE duplexMode;
  WORD chunkLines;
  WindowShape shape;
  size_t capacity;
  std::function<void(sim::ModelPageSource&)> feeder;
};

// For duplex, lines covers both sides together: 480 gives 240 per side. A pagesPerJob of 0 makes
// the job continuous, running on through the loaded sheets, while the default of 1 ends it after
// one page.
WindowShape MakeShape(BYTE imageComp, DWORD bytesPerLine, DWORD lines, bool duplex, BYTE pagesPerJob = 1) {
  WindowShape shape;
  shape.imageComp = imageComp;
  shape.bytesPerLine = bytesPerLine;
  shape.lines = lines;
  shape.duplex = duplex;
  shape.pagesPerJob = pagesPerJob;
  return shape;
}

const char kStored[] = LMN45_READ_DOCUMENTS_GOLDEN;

TEST_F(ScanDocumentsTest, DocumentsOfWholeJobsAreTheStoredOnes) {
  // This window asks for 3504 lines, but the job's feeder delivers only 2000, so the documents
  // record how an early page end is reported.
  WindowShape lengthOff = MakeShape(2, 360, 3504, false);
  lengthOff.lengthDetectionOff = true;
  WindowShape cropped = MakeShape(2, 200, 480, true);
  cropped.cropMode = 3;
  auto none = [](sim::ModelPageSource&) {};
  // The capacity splits a side over several reads: 10000 bytes hold 50 lines of 200 bytes, too few
  // for a side of 240.
  const Job jobs[] = {
      {"line art simplex", 1, 5, 0, MakeShape(0, 360, 3504, false), 0x20000, none},
      {"grey duplex whole sides", 1, 5, 0, MakeShape(2, 200, 480, true), 10000, none},
      {"grey duplex alternate blocks", 1, 0, 0, MakeShape(2, 200, 480, true), 10000, none},
      {"grey duplex chunk interleave", 1, 3, 8, MakeShape(2, 200, 480, true), 10000, none},
      {"colour simplex", 1, 5, 0, MakeShape(5, 600, 300, false), 50000, none},
      {"grey simplex early end filled", 1, 5, 0, lengthOff, 0x20000,
       [](sim::ModelPageSource& s) { s.Pages().SetDeliveredLines(2000); }},
      {"grey duplex blank back", 1, 5, 0, MakeShape(2, 200, 480, true), 10000,
       [](sim::ModelPageSource& s) { s.Pages().SetBlankSide(0, 1); }},
      {"grey duplex cropped sides", 1, 0, 0, cropped, 10000,
       [](sim::ModelPageSource& s) {
         s.Pages().SetCroppedBytesPerLine(0, 180);
         s.Pages().SetCroppedBytesPerLine(1, 120);
       }},
      {"grey simplex job of three pages", 3, 5, 0, MakeShape(2, 300, 200, false, 0), 20000, none},
      {"grey duplex job of two pages, short back", 2, 0, 0, MakeShape(2, 200, 480, true, 0), 10000,
       [](sim::ModelPageSource& s) {
         // Pages and sides count from 0, so these two calls shorten the back of both sheets to 100
         // lines.
         s.Pages().SetSideLines(0, 1, 100);
         s.Pages().SetSideLines(1, 1, 100);
       }},
  };
  // Only the variable's presence counts, so setting it to 0 also rewrites the file.
  const bool write = std::getenv("LMN45_WRITE_GOLDEN") != nullptr;
  std::ostringstream records;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    StartSession(job.sheets, job.duplexMode, job.chunkLines);
    // The pages are altered after the session starts and before the first read, so the whole job
    // sees them.
    job.feeder(*source);
    Shape(job.shape);
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, job.capacity, 400);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Of the image data only the size is recorded, so a change in pixels alone does not fail
      // this test.
      records << job.name << '\t' << i << '\t' << blocks[i].boundary << '\t' << blocks[i].data.size() << '\t'
              << lmn45::platform::ToUtf8(blocks[i].meta) << '\n';
    }
    Close(handle);
  }
  if (write) {
    // A failed ASSERT in the loop above returns from the test, so a broken job never reaches this
    // line and the stored file stays as it was.
    std::ofstream(kStored) << records.str();
    return;
  }
  std::ifstream in(kStored);
  std::stringstream stored;
  stored << in.rdbuf();
  // With a missing or empty file the loop below would not run at all, and the failure would read
  // as too many blocks.
  ASSERT_FALSE(stored.str().empty()) << "no stored documents in " << kStored;
  // Line by line, so that a difference names its job and block.
  std::istringstream made(records.str());
  std::string madeLine, storedLine;
  size_t line = 0;
  while (std::getline(stored, storedLine)) {
    ++line;
    ASSERT_TRUE(std::getline(made, madeLine)) << "fewer blocks than stored, at line " << line;
    EXPECT_EQ(madeLine, storedLine) << "line " << line;
  }
  // The loop stops with the stored lines, so extra blocks at the end are noticed only here.
  EXPECT_FALSE(std::getline(made, madeLine)) << "more blocks than stored: " << madeLine;
}

}  // namespace
}  // namespace lmn45::driver::testing
