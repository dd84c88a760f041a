// What a simulated scan needs to know beyond the page window: the colour mode, the JPEG engine's
// settings and tables, and the order in which a duplex page's sides are transferred.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/base/WinTypes.h"
#include "sim/model/ModelSense.h"
#include "sim/model/PageSource.h"

namespace lmn45::sim {

enum class ScanColour { LineArt, Grey, Colour };

// How the two sides of a duplex page reach the host.
enum class SideOrder {
  WholeSides,          // the front side, then the back side
  AlternateBlocks,     // one block of each side in turn
  ChunkInterleave,     // one stream: chunkLines lines of the front, then of the back, and so on
  AlternateIntervals,  // JPEG: one restart interval of each side in turn
};

struct ScanSetup {
  ScanColour colour = ScanColour::Grey;
  DWORD bytesPerLine = 0;   // of one side
  DWORD pixelsPerLine = 0;  // of one side
  DWORD linesPerSide = 0;   // lines the window promises for each side
  bool duplex = false;
  bool backOnly = false;    // a simplex window of the back side
  SideOrder order = SideOrder::WholeSides;
  DWORD chunkLines = 1;
  // JPEG: sampling type 1 (4:1:1), 2 (4:2:2), 3 (4:4:4) for colour, grey otherwise.
  bool jpeg = false;
  BYTE samplingType = 4;
  std::array<BYTE, 128> tables{};   // luminance then chrominance, natural order
  DWORD restartInterval = 0;        // MCUs per restart interval, 0 for none
};

// What one read of image data ends.
struct BlockEnd {
  bool sideEnded = false;      // the read ends its side
  bool intervalEnded = false;  // the read ends a restart interval (JPEG)
  bool blank = false;          // with sideEnded: the scanner found the side blank
  DWORD side = 0;              // 0 front, 1 back: the side the bytes belong to
  DWORD extendedInfo1 = 0;     // at a side end or interval end: the side's width in pixels
  DWORD extendedInfo2 = 0;     // at a side end: the side's lines; at an interval end: its lines
  // A feeder condition stopped the read behind its bytes: it ends with this CHECK CONDITION.
  std::optional<SenseCondition> failure;
  bool unplugged = false;      // the device was pulled during the read: no data, no status
  bool stopped = false;        // the read reached a stop point of the source (see its setters)
};

// A page source that knows the whole scan setup and reports restart intervals. The model
// configures it from what the host sent and reads image data through ReadBlock.
class IScanPageSource : public IPageSource {
 public:
  // The setup of the following pages (the model passes it at SET WINDOW and at SCAN).
  virtual void Configure(const ScanSetup& setup) = 0;
  // Up to max bytes of image data and what they end.
  virtual size_t ReadBlock(BYTE* out, size_t max, BlockEnd& end) = 0;
  // Sheets left in the feeder (the current page included until it is done).
  virtual bool PaperPresent() const = 0;
  // The bytes per line the scanner delivers for a side (0 front, 1 back): the window's, or
  // the width it cropped the side to. REQUEST SENSE reports it in ASByte.
  virtual DWORD BytesPerLineOf(DWORD side) const = 0;
};

}  // namespace lmn45::sim
