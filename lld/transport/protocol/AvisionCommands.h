// The scanner engine's command set: operation codes, data types of READ and SEND, data
// directions and status values, and the builders of the command blocks of both families.
#pragma once

#include <array>

#include "platform/base/WinTypes.h"

// Data direction of a command.
constexpr DWORD AV_DIR_NONE = 0;
constexpr DWORD AV_DIR_READ = 1;
constexpr DWORD AV_DIR_WRITE = 2;

constexpr BYTE SCSI_STATUS_CHECK_CONDITION = 0x02;

// Operation codes: classic 6- and 10-byte blocks, New 12-byte blocks.
constexpr BYTE AV_OP_TEST_UNIT_READY = 0x00;
constexpr BYTE AV_OP_REQUEST_SENSE = 0x03;
constexpr BYTE AV_OP_MEDIA_CHECK = 0x08;
constexpr BYTE AV_OP_INQUIRY = 0x12;
constexpr BYTE AV_OP_RESERVE_UNIT = 0x16;
constexpr BYTE AV_OP_RELEASE_UNIT = 0x17;
constexpr BYTE AV_OP_SCAN = 0x1B;
constexpr BYTE AV_OP_SET_WINDOW = 0x24;
constexpr BYTE AV_OP_READ = 0x28;
constexpr BYTE AV_OP_SEND = 0x2A;
constexpr BYTE AV_OP_OBJECT_POSITION = 0x31;
constexpr BYTE AV_OP_READ_NEW = 0xA8;
constexpr BYTE AV_OP_SEND_NEW = 0xAA;
constexpr BYTE AV_OP_INQUIRY_NEW = 0xE2;
constexpr BYTE AV_OP_REQUEST_SENSE_NEW = 0xE3;
constexpr BYTE AV_OP_SET_WINDOW_NEW = 0xE4;
constexpr BYTE AV_OP_RESERVE_UNIT_NEW = 0xE6;
constexpr BYTE AV_OP_RELEASE_UNIT_NEW = 0xE7;
constexpr BYTE AV_OP_MEDIA_CHECK_NEW = 0xE8;
constexpr BYTE AV_OP_RESET_FW_NEW = 0xFF;

// Data types of READ and SEND (the classic form carries the low 8 bits).
constexpr WORD AV_DT_IMAGE_DATA = 0x00;
constexpr WORD AV_DT_CALIBRATION_FORMAT = 0x60;
constexpr WORD AV_DT_READ_NVM_DATA = 0x69;
constexpr WORD AV_DT_GAMMA_TABLE = 0x81;
constexpr WORD AV_DT_COLOR_MATRIX = 0x83;
constexpr WORD AV_DT_SEND_NVM_DATA = 0x85;
constexpr WORD AV_DT_FLASH_RAM = 0x86;
constexpr WORD AV_DT_JPEG_QTABLES = 0x8B;
constexpr WORD AV_DT_TRUNC_LEN_TAIL = 0x95;
constexpr WORD AV_DT_TRUNC_LEN_HEAD = 0x96;
constexpr WORD AV_DT_IP_PARAMETERS = 0x98;
constexpr WORD AV_DT_BACKGROUND_RASTER = 0x9B;
constexpr WORD AV_DT_LAMP = 0xA0;
constexpr WORD AV_DT_BUTTON_STATUS = 0xA1;
constexpr WORD AV_DT_POWER_SAVING_TIME = 0xA2;
constexpr WORD AV_DT_LED_NUM = 0xA4;
constexpr WORD AV_DT_POWER_OFF_TIME = 0xA9;
constexpr WORD AV_DT_DUPLEX_TRANSFER_MODE = 0xB2;
constexpr WORD AV_DT_LCD_STRING_INFO_HEADER = 0xE0;
constexpr WORD AV_DT_LCD_STRING_DATA = 0xE2;
constexpr WORD AV_DT_POWER_SAVING_TIME_NEW = 0x0105;
constexpr WORD AV_DT_POWER_OFF_TIME_NEW = 0x0106;

constexpr WORD AV_READ_QUALIFIER = 0x0A0D;

// The largest data phase that one command moves in either framing: the classic READ and SEND
// carry their length in 24 bits (the New ones in 32).
constexpr DWORD AV_MAX_DATA_LENGTH = 0x00FFFFFF;

// A command block of at most 12 bytes and its length.
struct AvisionCommandBlock {
  std::array<BYTE, 12> bytes{};
  DWORD length = 0;
};

// Classic 6-byte block: opcode, bytes 1-5 as given.
AvisionCommandBlock MakeCommand6(BYTE opcode, BYTE b1 = 0, BYTE b2 = 0, BYTE b3 = 0, BYTE b4 = 0,
                                 BYTE b5 = 0);
// Classic 10-byte READ/SEND: byte 2 data type, bytes 4-5 qualifier, bytes 6-8 the length.
AvisionCommandBlock MakeReadSend10(BYTE opcode, BYTE dataType, WORD qualifier, DWORD length);
// Classic 10-byte block with only the opcode (and byte 8 / byte 1 for SET WINDOW / OBJECT POSITION).
AvisionCommandBlock MakeCommand10(BYTE opcode, BYTE b1 = 0, BYTE b8 = 0);
// New 12-byte block: opcode, byte 10 and byte 11.
AvisionCommandBlock MakeCommandNew(BYTE opcode, BYTE b10 = 0, BYTE b11 = 0);
// New READ/SEND: bytes 3-4 the data type, bytes 7-10 the length.
AvisionCommandBlock MakeReadSendNew(BYTE opcode, WORD dataType, DWORD length);
