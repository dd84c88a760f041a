/*
 * Builds command blocks for both framings. Each builder starts from a zeroed 12-byte array, so
 * bytes it does not set stay 0, and length says how many of the 12 belong to the command.
 */
#include "lld/transport/protocol/AvisionCommands.h"

#include "lld/transport/protocol/ByteOrder.h"

using namespace lmn45::protocol;

AvisionCommandBlock MakeCommand6(BYTE opcode, BYTE b1, BYTE b2, BYTE b3, BYTE b4, BYTE b5) {
  AvisionCommandBlock block;
  block.bytes = {opcode, b1, b2, b3, b4, b5};
  block.length = 6;
  return block;
}

AvisionCommandBlock MakeReadSend10(BYTE opcode, BYTE dataType, WORD qualifier, DWORD length) {
  AvisionCommandBlock block;
  block.bytes[0] = opcode;
  block.bytes[2] = dataType;
  PutBE16(&block.bytes[4], qualifier);
  // Only 24 bits fit, so length must not exceed AV_MAX_DATA_LENGTH; 0x012345 becomes 01 23 45 in
  // bytes 6 to 8.
  PutBE24(&block.bytes[6], length);
  block.length = 10;
  return block;
}

AvisionCommandBlock MakeCommand10(BYTE opcode, BYTE b1, BYTE b8) {
  AvisionCommandBlock block;
  block.bytes[0] = opcode;
  block.bytes[1] = b1;
  block.bytes[8] = b8;
  block.length = 10;
  return block;
}

AvisionCommandBlock MakeCommandNew(BYTE opcode, BYTE b10, BYTE b11) {
  AvisionCommandBlock block;
  block.bytes[0] = opcode;
  block.bytes[10] = b10;
  block.bytes[11] = b11;
  block.length = 12;
  return block;
}

AvisionCommandBlock MakeReadSendNew(BYTE opcode, WORD dataType, DWORD length) {
  AvisionCommandBlock block;
  block.bytes[0] = opcode;
  PutBE16(&block.bytes[3], dataType);
  // All 32 bits fit here: 0x10000 becomes 00 01 00 00, and byte 11 stays 0.
  PutBE32(&block.bytes[7], length);
  block.length = 12;
  return block;
}
