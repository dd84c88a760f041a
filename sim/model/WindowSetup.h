// The scan setup taken from what the host sent the simulated scanner: the classic SET WINDOW
// descriptor, the JPEG quantization tables and the duplex transfer mode the scanner reports.
#pragma once

#include <cstddef>
#include <vector>

#include "sim/model/ScanSetup.h"

namespace lmn45::sim {

// The MCUs of a restart interval when the duplex transfer mode has restart markers on: the
// interval that the host's JPEG header announces.
constexpr DWORD kRestartIntervalMcus = 65535;

// From the descriptor bytes of a classic SET WINDOW (behind its 8-byte header), wire order.
// False when the descriptor is too short; the setup is then unchanged.
bool ApplyWindowDescriptor(const BYTE* desc, size_t size, ScanSetup& setup);

// From the 96-byte New SET WINDOW block. False when the block is too short.
bool ApplyNewWindowBlock(const BYTE* block, size_t size, ScanSetup& setup);

// From the data of SEND JPEG QUANTIZATION TABLES: 128 bytes (classic) or 00 00 64 84 and the
// 128 bytes (New). False for any other data.
bool ApplyQuantizationTables(const std::vector<BYTE>& sent, ScanSetup& setup);

// From the duplex transfer mode: 0 and 7 alternate blocks, 3 chunk interleave of linesPerChunk
// lines, 5 whole sides, 6 alternate restart intervals; other modes change nothing.
void ApplyDuplexTransferMode(BYTE mode, WORD linesPerChunk, ScanSetup& setup);

}  // namespace lmn45::sim
