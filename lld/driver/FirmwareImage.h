// The firmware image checks and the trailer sent after each part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

constexpr size_t FIRMWARE_TRAILER_SIZE = 10;
// The smallest part: the identification header and its name text must be inside it.
constexpr size_t FIRMWARE_MIN_PART_SIZE = 33;

// The 10-byte trailer of a part: the u32 sum of its bytes (little-endian), then its bytes 0-5.
// LLD_ERR_WRONG_PARAMETER when the capacity is below 10 or the part is shorter than six bytes
// (nothing written); else 0 with the capacity set to 10.
DWORD BuildFirmwareTrailer(const BYTE* pbyPart, size_t stPartSize, BYTE* pbyTrailer, size_t* pstCapacity);

// Where the parts lie in the caller's buffer (sizes and offsets as the description gave them).
struct FirmwareLocation {
  int64_t masterOffset = 0;
  int64_t masterSize = 0;
  int64_t slaveOffset = 0;
  int64_t slaveSize = 0;
};
// The parts fill the buffer exactly, neither starts inside the other, one of them starts at 0
// and each ends within the buffer.
bool FirmwareLocationIsValid(const FirmwareLocation& location, uint64_t bufferSize);

enum class FirmwareIdCheck { Ok, DifferentIds, BadMasterId, BadSlaveId };
// The identification checks; a slave of size 0 is absent.
FirmwareIdCheck CheckFirmwareIdentification(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave,
                                            size_t stSlaveSize);
