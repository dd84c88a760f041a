// The sense with which the simulated scanner ends a read of image data that ends something: a
// CHECK CONDITION with the incorrect-length bit, ASC 0x80 and a qualifier for what ended (0x04
// the side, 0x21 a side found blank, 0x22 a JPEG restart interval), the bytes of image data that
// the read carried in the information field, the side's width in pixels and its lines (at an
// interval end: the interval's lines) in the first two extended values, and the bytes per line
// of the side in ASByte.
#pragma once

#include <optional>

#include "sim/model/ModelSense.h"
#include "sim/model/ScanSetup.h"

namespace lmn45::sim {

constexpr BYTE kImageEndAsc = 0x80;
constexpr BYTE kSideEndAscq = 0x04;
constexpr BYTE kBlankSideAscq = 0x21;
constexpr BYTE kIntervalEndAscq = 0x22;

// None when the read ends nothing (GOOD status).
std::optional<SenseCondition> ImageReadSense(const BlockEnd& end, DWORD delivered, DWORD bytesPerLine);

}  // namespace lmn45::sim
