// Scanning pages from the stand-in source: lines, sides and colour order in the application's
// buffer, transfer lengths, JPEG data, the extended-information block and barcodes, page and
// job ends, failures per page, the announcements of a transfer, the idle time-out, WM_QUIT and
// cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cw4hal/TWAINwrap.h"
#include "cw4hal/tests/StandInSource.h"
#include "platform/base/Guid.h"
#include "platform/clock/Clock.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using cw4test::kSourcePath;

// One pass of Run's loop. The fields are copied out of info page by page because the next
// StartScan and EndPage work on the same record. pages and side are taken before EndPage, value
// and endorser after it.
struct Image {
  std::vector<BYTE> data;
  DWORD startStatus = 0, readStatus = 0, finishStatus = 0;
  LONG widthBytes = 0, lines = 0, pages = 0, side = 0, value = 0, endorser = 0;
};

// The wrapper talks to a scripted source. Tests that go through a table call source.Reset() before
// each Begin, so that a case does not inherit the script or the call counts of the one before.
class ScanTransferTest : public ::testing::Test {
 protected:
  // Takes the wrapper from nothing to a configured job: the job is set before Initialize opens the
  // source, the capabilities after it and before ConfigScan. An ASSERT that fails here leaves only
  // Begin, not the calling test, so the first failure reported is the one to look at.
  void Begin(_CWSCANMODE dataType, LONG width, LONG lines, LONG duplex, TW_UINT32 sheets,
             TW_UINT16 announce = kAnnounceInside, LONG compression = 0) {
    source.SetJob(sheets, announce);
    _CWSCANINFO init{};
    ASSERT_EQ(wrap.Initialize(&init, kSourcePath), 0u);
    // The pages are tiny, 3 pixels at 100 dpi being 0.03 inch, so the minimum sizes are given as 0
    // before ConfigScan sees the window.
    source.SetCap(ICAP_MINIMUMWIDTH, TWTY_FIX32, 0, nullptr, 0);
    source.SetCap(ICAP_MINIMUMHEIGHT, TWTY_FIX32, 0, nullptr, 0);
    info = _CWSCANINFO{};
    info.ADF = 2;
    info.ScanHardware = CWSCANHRDW_ADF;
    info.Duplex = duplex;
    info.DataType = dataType;
    info.PixelBits = dataType == CWSCANMODE_COLOR ? 24 : dataType == CWSCANMODE_GREY ? 8 : 1;
    info.Xresolution = info.Yresolution = 100;
    info.Window = _CWSCANWINDOW{0, 0, width, lines};
    info.WidthPixels = width;
    info.Lines = lines;
    // Rounded up to whole bytes but not yet to 4: 3 colour pixels give (72 + 7) / 8 = 9 here,
    // while the tests expect 12 in the record once StartScan has returned.
    info.WidthBytes = (width * info.PixelBits + 7) / 8;
    info.Intensity = info.Contrast = info.Threshold = 50;
    info.Compression = compression;
    ASSERT_EQ(wrap.ConfigScan(&info), 0u);
  }
  // The pages of the job until Value is 1 or a status fails.
  std::vector<Image> Run(LONG bufferSize, int most = 12) {
    std::vector<Image> images;
    std::vector<BYTE> buffer(static_cast<size_t>(bufferSize));
    // The limit ends the loop if Value never becomes 1. The largest job here has 6 images, so 12
    // leaves room to notice surplus pages.
    for (int i = 0; i < most; ++i) {
      Image image;
      image.startStatus = wrap.StartScan(&info);
      image.widthBytes = info.WidthBytes;
      image.lines = info.Lines;
      if (image.startStatus == 0) {
        // Reads that keep giving 0 bytes with neither an end nor a status would otherwise hang the
        // test.
        for (int reads = 0; reads < 100000; ++reads) {
          bool ended = false;
          LONG n = wrap.ReadScan(&info, buffer.data(), bufferSize, &image.readStatus, &ended);
          // Relies on n lying between 0 and bufferSize. The bytes are kept before the status and
          // end are looked at, because the read that ends a page can carry its last lines.
          image.data.insert(image.data.end(), buffer.begin(), buffer.begin() + n);
          if (image.readStatus != 0 || ended) break;
        }
      }
      image.pages = info.PagesScanned;
      image.side = info.ActiveSide;
      // EndPage also follows a failed read, which is how FailuresPerPage sees the status reported
      // a second time. After a failed start there is no page to finish.
      image.finishStatus = image.startStatus == 0 ? wrap.EndPage(&info) : 0;
      image.value = info.Value;
      image.endorser = info.Endorser;
      images.push_back(image);
      // Checked after push_back, so the page that failed is the last element of the result.
      if (image.startStatus != 0 || info.Value == 1 || image.finishStatus != 0) break;
    }
    return images;
  }
  // Declared before wrap: members are destroyed in reverse order, so the source still exists while
  // the wrapper is being destroyed.
  cw4test::StandInSource source;
  CTWAINwrapOver wrap;
  _CWSCANINFO info{};
};

// Checks every image of a job against its place in the sequence. In duplex jobs the sides
// alternate: image 3 is sheet 3 / 2 + 1 = 2, side 3 % 2 + 1 = 2.
TEST_F(ScanTransferTest, PagesLineByLine) {
  struct Case {
    const char* what;
    _CWSCANMODE type;
    LONG width, lines, duplex;
    TW_UINT32 sheets;
    // Chosen so that lines and reads do not coincide: 77 bytes hold three lines of 24, so 20 lines
    // take seven reads, the last with two lines.
    LONG buffer;
    LONG widthBytes;
  };
  const Case cases[] = {
      // 3 pixels: 9 bytes aligned to 12, the fourth 3-byte group made of padding.
      {"colour of 3 pixels", CWSCANMODE_COLOR, 3, 5, 0, 1, 100, 12},
      {"duplex colour of three sheets", CWSCANMODE_COLOR, 8, 20, 1, 3, 77, 24},
      {"grey", CWSCANMODE_GREY, 10, 7, 0, 2, 1000, 12},
      {"bitonal duplex", CWSCANMODE_BITONAL, 40, 9, 1, 1, 16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Reset();
    Begin(c.type, c.width, c.lines, c.duplex, c.sheets);
    std::vector<Image> images = Run(c.buffer);
    const LONG sides = c.duplex ? 2 : 1;
    ASSERT_EQ(images.size(), c.sheets * sides);
    for (size_t i = 0; i < images.size(); ++i) {
      const Image& image = images[i];
      const BYTE sheet = static_cast<BYTE>(i / sides + 1), side = static_cast<BYTE>(i % sides + 1);
      SCOPED_TRACE("image " + std::to_string(i));
      EXPECT_EQ(image.startStatus, 0u);
      EXPECT_EQ(image.readStatus, 0u);
      EXPECT_EQ(image.finishStatus, 0u);
      EXPECT_EQ(image.widthBytes, c.widthBytes);
      EXPECT_EQ(image.pages, sheet);
      EXPECT_EQ(image.side, side - 1);
      // Value and Endorser turn 1 with the last side of the last sheet and must be 0 before that,
      // or Run would stop early and the count above would fail.
      const bool last = i + 1 == images.size();
      EXPECT_EQ(image.value, last ? 1 : 0);
      EXPECT_EQ(image.endorser, last ? 1 : 0);
      // The padding is part of what the application receives: 5 lines of 3 colour pixels are 60
      // bytes, not 45.
      ASSERT_EQ(image.data.size(), static_cast<size_t>(c.lines * c.widthBytes));
      for (LONG n = 0; n < c.lines; ++n) {
        const BYTE* line = image.data.data() + n * c.widthBytes;
        const BYTE high = static_cast<BYTE>(n >> 8), low = static_cast<BYTE>(n & 0xFF);
        // Every line starts with sheet, side and the two bytes of its number, as the other branch
        // shows. In colour the swap turns the first pixel (sheet, side, high) into (high, side,
        // sheet) and moves low to the end of the second.
        if (c.type == CWSCANMODE_COLOR) {
          // BGR: each pixel's red and blue swapped; the padding stays 0.
          const BYTE expected[9] = {high, side, sheet, 0x22, 0x11, low, 0x40, 0x80, 0xC0};
          ASSERT_EQ(std::memcmp(line, expected, 9), 0) << "line " << n;
          // Runs only for the 3-pixel case, over bytes 9 to 11; 8 pixels fill their 24 bytes
          // exactly.
          for (LONG b = c.width * 3; b < c.widthBytes; ++b) ASSERT_EQ(line[b], 0) << "padding of line " << n;
        } else {
          const BYTE expected[4] = {sheet, side, high, low};
          ASSERT_EQ(std::memcmp(line, expected, 4), 0) << "line " << n;
        }
      }
    }
  }
}

// All calls work on one page of four lines, so their order matters: each read goes on where the
// last successful one stopped. 10 grey pixels are aligned to 12 bytes a line.
TEST_F(ScanTransferTest, TransferLengthsAndRefusedSizes) {
  Begin(CWSCANMODE_GREY, 10, 4, 0, 1);
  ASSERT_EQ(wrap.StartScan(&info), 0u);
  BYTE buffer[64] = {};
  // Both start at the opposite of the expected answer, so the first read has to write them.
  DWORD status = 1;
  bool ended = true;
  // Smaller than one line: nothing is moved.
  EXPECT_EQ(wrap.ReadScan(&info, buffer, 11, &status, &ended), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(ended);
  // Whole lines only: 30 bytes hold two lines of 12.
  EXPECT_EQ(wrap.ReadScan(&info, buffer, 30, &status, &ended), 24);
  EXPECT_EQ(info.LinesScanned, 2);
  EXPECT_EQ(wrap.ReadScan(&info, buffer, -5, &status, &ended), 0);
  EXPECT_EQ(status, static_cast<DWORD>(CWHARDWARE_STATUS_FAIL));
  // Kept to be put back: the line length is needed again by the reads that follow the refusal.
  LONG widthBytes = info.WidthBytes;
  info.WidthBytes = 0;
  EXPECT_EQ(wrap.ReadScan(&info, buffer, 64, &status, &ended), 0);
  EXPECT_EQ(status, static_cast<DWORD>(CWHARDWARE_STATUS_FAIL));
  info.WidthBytes = widthBytes;
  // The two refused calls have used up no lines. 64 bytes could hold five, but just the last two
  // of the four are left, and they end the page.
  EXPECT_EQ(wrap.ReadScan(&info, buffer, 64, &status, &ended), 24);
  EXPECT_TRUE(ended);
  // Reading on after the end is no error; it gives 0 bytes and reports the end again.
  EXPECT_EQ(wrap.ReadScan(&info, buffer, 64, &status, &ended), 0);
  EXPECT_TRUE(ended);
}

// The swap of red and blue runs in place over the count of bytes received, so a count taken
// unchecked from the source would carry it past the application's buffer.
TEST_F(ScanTransferTest, ASourceReportingMoreThanTheBufferIsTakenAtTheBuffersLength) {
  source.SetOverReport(1000);
  Begin(CWSCANMODE_COLOR, 4, 3, 0, 1);
  ASSERT_EQ(wrap.StartScan(&info), 0u);
  // Two lines of 12 in a buffer of 30, with a guard behind it that the swap must not reach.
  std::vector<BYTE> buffer(64, 0xAB);
  DWORD status = 1;
  bool ended = false;
  EXPECT_EQ(wrap.ReadScan(&info, buffer.data(), 30, &status, &ended), 24);
  EXPECT_EQ(info.LinesScanned, 2);
  // Starts at 24, not 30: bytes 24 to 29 are within the length passed, but no whole line fits
  // there, so they stay untouched too.
  for (size_t i = 24; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
  // The last line: the count is still no more than the transfer's length.
  EXPECT_EQ(wrap.ReadScan(&info, buffer.data(), 30, &status, &ended), 24);
  EXPECT_TRUE(ended);
  for (size_t i = 24; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
}

// SwapRgbToBgr is a free function and needs no source. Groups start afresh at each line: with
// lines of 5 bytes, 4 and 5 stay where they are instead of forming a group with the next line's
// first byte.
TEST(SwapTest, RedAndBlueOfWholeSamples) {
  struct Case {
    const char* what;
    std::vector<BYTE> in;
    // Only complete lines are swapped: 6 bytes at 4 a line give one line, 3 2 1 4, and the last
    // two bytes stay as they were.
    LONG widthBytes;
    // Samples move as units. With 2, bytes 1 2 change places with 5 6 and keep their own order; 7
    // 8 are not a whole group and stay.
    int sampleBytes;
    std::vector<BYTE> out;
  };
  const Case cases[] = {
      {"24-bit with a padding group", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, 12, 1, {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}},
      {"two lines, a partial group left", {1, 2, 3, 4, 5, 1, 2, 3, 4, 5}, 5, 1, {3, 2, 1, 4, 5, 3, 2, 1, 4, 5}},
      {"a partial line is left", {1, 2, 3, 4, 5, 6}, 4, 1, {3, 2, 1, 4, 5, 6}},
      {"48-bit: whole 16-bit samples", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 2, {5, 6, 3, 4, 1, 2, 7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> data = c.in;
    SwapRgbToBgr(data.data(), data.size(), c.widthBytes, c.sampleBytes);
    EXPECT_EQ(data, c.out) << c.what;
  }
}

// The job is set up as colour, so a swap or a cut to whole lines would show. 50 bytes cannot
// arrive in one read of 48, and they are no multiple of the 24-byte line.
TEST_F(ScanTransferTest, JpegDataPassesUnchanged) {
  std::vector<BYTE> jpeg(50);
  // The cast wraps: the values run from 0xD0 to 0xFF and end with 0x00 and 0x01.
  for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<BYTE>(0xD0 + i);
  source.SetJpeg(jpeg.data(), static_cast<TW_UINT32>(jpeg.size()));
  Begin(CWSCANMODE_COLOR, 8, 4, 0, 1, kAnnounceInside, 0x00500001);
  std::vector<Image> images = Run(48);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].data, jpeg);
  EXPECT_EQ(images[0].value, 1);
}

// The application passes the address of a block in Value and its size in TPA. The wrapper fills
// only the fields that fit into that size, and the barcodes go into a separate list whose address
// it puts into the block.
TEST_F(ScanTransferTest, TheApplicationsBlock) {
  struct Case {
    const char* what;
    // Each size opens more of the block: 28 covers the first fields, 304 adds those from offset 28
    // and the printer text at 45, 312 adds the list address at 308.
    LONG tpa;
    const char* printerText;
    std::vector<TW_UINT32> types;
    std::vector<const char*> texts;
    // What the source claims, which may differ from the texts it has: 40000 reported with one text
    // must still give a list of one.
    TW_UINT32 reported;
    // The application's capacity, written into the block at 304 before the scan. Three barcodes
    // with two slots give a list of two; with no slots there is no list.
    int32_t slots;
    size_t textLength;  // of the printer text written, -1 for none
    std::vector<std::string> barcodes;
  };
  // Longer than the field: the text is cut to 258 characters, so that 45 + 258 = 303 is the place
  // of its final zero, the last byte before the slots at 304.
  const std::string longText(300, 'P');
  const Case cases[] = {
      {"first fields only", 28, "PRINTED", {}, {}, 0, 5, std::string::npos, {}},
      {"printer text at its bound", 304, longText.c_str(), {}, {}, 0, 5, 258, {}},
      {"barcodes up to the slots", 312, "T", {20, 20, 3}, {"\xEF\xBB\xBF" "Caf\xC3\xA9", "B", "C"}, 3, 2, 1,
       {"Caf\xE9", "B"}},
      {"a count beyond the barcodes", 312, nullptr, {3}, {"ONE"}, 40000, 100, std::string::npos, {"ONE"}},
      {"no slots", 312, nullptr, {3}, {"ONE"}, 1, 0, std::string::npos, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Reset();
    source.SetExtendedInfo(c.printerText, c.types.data(), c.texts.data(), static_cast<TW_UINT32>(c.texts.size()),
                           c.reported, 1, 77);
    Begin(CWSCANMODE_GREY, 8, 2, 1, 1);
    // The fill makes untouched bytes recognisable, so the checks below can tell a field left alone
    // from one set to 0.
    std::vector<BYTE> block(400, 0xEE);
    std::memcpy(block.data() + 304, &c.slots, 4);
    info.SupportedDataTypes = CWSCANMODE_SUPPORT_DSDATA;
    info.TPA = c.tpa;
    // The address travels in a LONG, so the test depends on addresses that fit into 32 bits.
    info.Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(block.data()));
    ASSERT_EQ(wrap.StartScan(&info), 0u);
    auto at = [&](size_t offset) {
      int32_t v;
      std::memcpy(&v, block.data() + offset, 4);
      return v;
    };
    EXPECT_EQ(at(0), 1);   // document
    EXPECT_EQ(at(8), 1);   // page
    // The job is duplex, but StartScan runs once, so the block describes the front of the first
    // sheet.
    EXPECT_EQ(at(12), 0);  // front
    if (c.tpa < 304) {
      EXPECT_EQ(block[28], 0xEE);
      EXPECT_EQ(block[45], 0xEE);
    } else {
      EXPECT_EQ(at(28), 1);
      EXPECT_EQ(at(32), 77);
    }
    if (c.textLength != std::string::npos) {
      std::string written(reinterpret_cast<const char*>(block.data() + 45));
      EXPECT_EQ(written.size(), c.textLength);
      EXPECT_LE(45 + written.size(), 303u);
    }
    EXPECT_EQ(at(304), c.slots);  // the application's own field stays
    if (c.barcodes.empty()) {
      EXPECT_EQ(at(308), static_cast<int32_t>(0xEEEEEEEE));
    } else {
      // Goes through DWORD so that an address from 0x80000000 up, negative as int32_t, is not
      // sign-extended.
      const BYTE* list = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(static_cast<DWORD>(at(308))));
      ASSERT_NE(list, nullptr);
      int32_t one, count;
      std::memcpy(&one, list, 4);
      std::memcpy(&count, list + 4, 4);
      EXPECT_EQ(one, 1);
      ASSERT_EQ(count, static_cast<int32_t>(c.barcodes.size()));
      // After the two leading numbers each entry is type, length and text, the length counting the
      // final zero. The first barcode has 4 characters, so its length is 5 and the next entry
      // begins 13 bytes on. Entries are therefore unaligned and read with memcpy.
      const BYTE* p = list + 8;
      for (size_t i = 0; i < c.barcodes.size(); ++i) {
        int32_t type, length;
        std::memcpy(&type, p, 4);
        std::memcpy(&length, p + 4, 4);
        EXPECT_EQ(type, static_cast<int32_t>(c.types[i]));
        EXPECT_EQ(length, static_cast<int32_t>(c.barcodes[i].size() + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 8)), c.barcodes[i]);
        p += 8 + length;
      }
      // The list belongs to the application, which frees it with the COM allocator.
      CoTaskMemFree(const_cast<BYTE*>(list));
    }
    // The page was started but not read, so the job is cancelled before the wrapper is closed for
    // the next case.
    wrap.CancelScan();
    wrap.Uninitialize();
  }
}

// Two duplex sheets make images 0 to 3, and the failure is set on one of them by index. Run stops
// there, so a failure on image 2 leaves three results, the first two good.
TEST_F(ScanTransferTest, FailuresPerPage) {
  struct Case {
    const char* what;
    TW_UINT32 image;
    TW_UINT16 condition;
    DWORD status;
  };
  const Case cases[] = {
      {"jam on the second side", 1, TWCC_PAPERJAM, CWHARDWARE_STATUS_PAPERJAM},
      {"double feed", 0, TWCC_PAPERDOUBLEFEED, CWHARDWARE_STATUS_DOUBLE_FEED},
      {"no media", 2, TWCC_NOMEDIA, CWHARDWARE_STATUS_ADF_EMPTY},
      {"skew", 0, TWCC_ZEL_DOCSKEW, CWHARDWARE_STATUS_DOCSKEW},
      {"blank page", 3, TWCC_ZEL_BLANKPAGE, CWHARDWARE_STATUS_BLANK_PAGE},
      {"fatal", 0, TWCC_BUMMER, CWHARDWARE_STATUS_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Reset();
    source.SetImageFailure(c.image, c.condition);
    Begin(CWSCANMODE_GREY, 8, 3, 1, 2);
    std::vector<Image> images = Run(64);
    ASSERT_EQ(images.size(), c.image + 1);
    for (size_t i = 0; i < c.image; ++i) EXPECT_EQ(images[i].finishStatus, 0u);
    const Image& failed = images.back();
    EXPECT_EQ(failed.readStatus, c.status);
    EXPECT_TRUE(failed.data.empty());
    // The failure is reported again when the page is finished; the job has not ended well.
    EXPECT_EQ(failed.finishStatus, c.status);
    EXPECT_EQ(failed.value, 0);
    // Counted before Uninitialize: the source has already been disabled by the failing page, and
    // once only.
    EXPECT_EQ(source.Calls(DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    wrap.Uninitialize();
  }
}

TEST_F(ScanTransferTest, AnnouncementsOfTheTransfer) {
  struct Case {
    const char* what;
    TW_UINT16 announce;
    bool postMessage;
    DWORD status;
  };
  const Case cases[] = {
      {"inside the enable", kAnnounceInside, false, 0},
      {"from the source's thread", kAnnounceThreadNull, false, 0},
      {"by callback from the source's thread", kAnnounceThreadCallback, false, 0},
      {"through the event of a message", kAnnounceProcessEvent, true, 0},
      {"a close request", kAnnounceCloseRequest, false, CWHARDWARE_STATUS_USERCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Reset();
    Begin(CWSCANMODE_GREY, 8, 3, 0, 1, c.announce);
    // Posted before StartScan, which does not return until the transfer is announced. This
    // announcement comes while the source is handed a message, so one has to be waiting in the
    // queue.
    if (c.postMessage) PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    EXPECT_EQ(wrap.StartScan(&info), c.status);
    if (c.status == 0) {
      EXPECT_EQ(info.Lines, 3);
    }
    wrap.CancelScan();
    wrap.Uninitialize();
  }
}

// The wait is measured on the manual clock, created before StartScan. The upper bound lets it
// overshoot the thirty seconds by less than 100 ms.
TEST_F(ScanTransferTest, NoAnnouncementTimesOutAfterThirtySecondsOfIdleTime) {
  lmn45::platform::clock::ManualClock clock;
  Begin(CWSCANMODE_GREY, 8, 3, 0, 1, kAnnounceNever);
  ULONGLONG start = clock.Now();
  EXPECT_EQ(wrap.StartScan(&info), static_cast<DWORD>(CWHARDWARE_STATUS_USERCANCEL));
  EXPECT_GE(clock.Now() - start, 30000u);
  EXPECT_LT(clock.Now() - start, 30100u);
  // The source stays enabled until the application cancels.
  EXPECT_EQ(source.Calls(DAT_USERINTERFACE, MSG_DISABLEDS), 0);
  EXPECT_EQ(wrap.CancelScan(), 0u);
  EXPECT_EQ(source.Calls(DAT_USERINTERFACE, MSG_DISABLEDS), 1);
  EXPECT_EQ(wrap.GetADFStatus(), static_cast<DWORD>(CWHARDWARE_STATUS_ADF_EMPTY));
}

// StartScan waits with a message loop of its own. If it swallowed WM_QUIT, the application's loop
// would never end.
TEST_F(ScanTransferTest, QuitRequestStaysInTheQueue) {
  lmn45::platform::clock::ManualClock clock;
  Begin(CWSCANMODE_GREY, 8, 3, 0, 1, kAnnounceNever);
  PostQuitMessage(7);
  // The wait ends at the quit request; no transfer was announced, so no page information.
  EXPECT_NE(wrap.StartScan(&info), 0u);
  MSG msg{};
  // Removing the message also keeps it from ending the waits of later tests on this thread. The
  // exit code 7 shows that it is the one posted above.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

// ScanDirection can hold a plain number or an address. 0 and 1 must not be followed as pointers;
// the address of a real block is sent to the source twice per page.
TEST_F(ScanTransferTest, ScanDirectionIsHandedOnOnlyAsAnAddress) {
  BYTE block[16] = {};
  const struct {
    LONG scanDirection;
    int sent;  // at the start and at the finish of one page
  } cases[] = {{0, 0}, {1, 0}, {static_cast<LONG>(reinterpret_cast<ULONG_PTR>(block)), 2}};
  for (const auto& c : cases) {
    source.Reset();
    Begin(CWSCANMODE_GREY, 8, 3, 0, 1);
    info.ScanDirection = c.scanDirection;
    Run(64);
    EXPECT_EQ(source.Calls(DAT_USERINTERFACE, MSG_ZEL_SCANDIRECTIONDATA), c.sent) << c.scanDirection;
    wrap.Uninitialize();
  }
}

}  // namespace
