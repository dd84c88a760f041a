/*
 * Checks a firmware image made of a master part and an optional slave part, and computes the
 * trailer for one part. The functions do not call each other, share no state and keep no pointer
 * to the caller's memory.
 */
#include "lld/driver/FirmwareImage.h"

#include <cstring>

#include "lld/transport/protocol/LLDError.h"

DWORD BuildFirmwareTrailer(const BYTE* pbyPart, size_t stPartSize, BYTE* pbyTrailer, size_t* pstCapacity) {
  if (pstCapacity == nullptr || pbyTrailer == nullptr || *pstCapacity < FIRMWARE_TRAILER_SIZE) {
    return LLD_ERR_WRONG_PARAMETER;
  }
  // The trailer repeats the first six bytes: a shorter part cannot give them.
  if (pbyPart == nullptr || stPartSize < 6) return LLD_ERR_WRONG_PARAMETER;
  // The sum wraps modulo 2^32. For the part 01 02 03 04 05 06 it is 21, so the trailer is 15 00 00
  // 00 01 02 03 04 05 06 in hex.
  uint32_t sum = 0;
  for (size_t i = 0; i < stPartSize; ++i) sum += pbyPart[i];
  pbyTrailer[0] = static_cast<BYTE>(sum);
  pbyTrailer[1] = static_cast<BYTE>(sum >> 8);
  pbyTrailer[2] = static_cast<BYTE>(sum >> 16);
  pbyTrailer[3] = static_cast<BYTE>(sum >> 24);
  std::memcpy(pbyTrailer + 4, pbyPart, 6);
  *pstCapacity = FIRMWARE_TRAILER_SIZE;
  return LLD_ERR_OK;
}

bool FirmwareLocationIsValid(const FirmwareLocation& l, uint64_t bufferSize) {
  // Negative values must go before the casts, which would turn -1 into a huge unsigned offset.
  if (l.masterOffset < 0 || l.masterSize < 0 || l.slaveOffset < 0 || l.slaveSize < 0) return false;
  const uint64_t mo = static_cast<uint64_t>(l.masterOffset), ms = static_cast<uint64_t>(l.masterSize);
  const uint64_t so = static_cast<uint64_t>(l.slaveOffset), ss = static_cast<uint64_t>(l.slaveSize);
  if (ms + ss != bufferSize) return false;
  if (mo < so && so < mo + ms) return false;
  if (so < mo && mo < so + ss) return false;
  if (mo != 0 && so != 0) return false;
  // In a buffer of 100, a 60-byte master at 0 and a 40-byte slave at 70 would end at 110, so a gap
  // between them is refused here.
  if (mo + ms > bufferSize || so + ss > bufferSize) return false;
  return true;
}

FirmwareIdCheck CheckFirmwareIdentification(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave,
                                            size_t stSlaveSize) {
  static const char kMaster[] = "master firmware";
  static const char kSlave[] = "slave firmware";
  if (pbyMaster == nullptr || stMasterSize < 8 + sizeof(kMaster) - 1) return FirmwareIdCheck::BadMasterId;
  const bool bSlave = stSlaveSize != 0;
  // Sizes and the shared first 8 bytes are checked before the name texts, so differing ids give
  // DifferentIds even if a name is wrong too.
  if (bSlave) {
    if (pbySlave == nullptr || stSlaveSize < 8 + sizeof(kSlave) - 1) return FirmwareIdCheck::BadSlaveId;
    if (std::memcmp(pbyMaster, pbySlave, 8) != 0) return FirmwareIdCheck::DifferentIds;
  }
  if (std::memcmp(pbyMaster + 8, kMaster, sizeof(kMaster) - 1) != 0) return FirmwareIdCheck::BadMasterId;
  if (bSlave && std::memcmp(pbySlave + 8, kSlave, sizeof(kSlave) - 1) != 0) return FirmwareIdCheck::BadSlaveId;
  return FirmwareIdCheck::Ok;
}
