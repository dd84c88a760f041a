// The sense map and the error texts.
#include <gtest/gtest.h>

#include "lld/transport/protocol/SenseMap.h"

namespace {

// Every field other than these three is zero, so the expected codes rest on the key and the
// ASC/ASCQ pair alone.
AvisionSenseData Sense(BYTE key, BYTE asc, BYTE ascq) {
  AvisionSenseData sense{};
  sense.SenseKey = key;
  sense.ASC = asc;
  sense.ASCQ = ascq;
  return sense;
}

// One row of the table below: the three sense bytes as the device would give them, then the
// expected error code.
struct SenseCase {
  BYTE key, asc, ascq;
  DWORD code;
};

class SenseToErrorCodeTest : public ::testing::TestWithParam<SenseCase> {};

// The key gives a first code and a known pair replaces it. Key 0x03 alone gives 2; with the pair
// 0x80/0x01 it gives 8, and with the unlisted pair 0x80/0x22 it stays 2.
TEST_P(SenseToErrorCodeTest, MapsKeyThenPair) {
  const SenseCase& c = GetParam();
  // The casts to int make a failure message show numbers; a BYTE sent to a stream would print as a
  // character.
  EXPECT_EQ(SenseToErrorCode(Sense(c.key, c.asc, c.ascq)), c.code)
      << "key " << int(c.key) << " asc " << int(c.asc) << " ascq " << int(c.ascq);
}

// Rows are positional: key, ASC, ASCQ, code. The upper bits of the key byte are dropped before the
// lookup, so 0xF6 acts as key 0x06 and gives 0. Both bytes of the pair must match: with key 0x05,
// 0x2C/0x00 gives 14 and 0x2C/0x02 gives 33, while 0x2C/0x01 falls back to the key's 21. Different
// pairs may share a code, as 0x26/0x01 and 0x2C/0x00 do with 14. A new pair in the map needs a row
// here.
INSTANTIATE_TEST_SUITE_P(
    KeysAndPairs, SenseToErrorCodeTest,
    ::testing::Values(
        // Key-only codes (a pair not in the table keeps them).
        SenseCase{0x00, 0x00, 0x00, 29}, SenseCase{0x01, 0x00, 0x00, 1}, SenseCase{0x02, 0x00, 0x00, 3},
        SenseCase{0x03, 0x00, 0x00, 2}, SenseCase{0x04, 0x00, 0x00, 19}, SenseCase{0x05, 0x00, 0x00, 21},
        SenseCase{0x06, 0x00, 0x00, 0}, SenseCase{0x07, 0x00, 0x00, 1}, SenseCase{0x08, 0x00, 0x00, 1},
        SenseCase{0x09, 0x00, 0x00, 55}, SenseCase{0x0A, 0x00, 0x00, 1}, SenseCase{0x0B, 0x00, 0x00, 31},
        SenseCase{0x0C, 0x00, 0x00, 1}, SenseCase{0x0E, 0x00, 0x00, 1}, SenseCase{0x0F, 0x00, 0x00, 1},
        // Only bits 0-3 are the key: the ILI bit and others do not change it.
        SenseCase{0x23, 0x00, 0x00, 2}, SenseCase{0xF6, 0x00, 0x00, 0},
        // Unit attention: reset detected overrides, an unknown pair keeps 0.
        SenseCase{0x06, 0x29, 0x00, 32}, SenseCase{0x06, 0x29, 0x01, 0},
        // Pair overrides whatever the key.
        SenseCase{0x03, 0x80, 0x00, 54}, SenseCase{0x00, 0x80, 0x00, 54}, SenseCase{0x02, 0x90, 0x00, 54},
        SenseCase{0x03, 0x80, 0x01, 8}, SenseCase{0x03, 0x80, 0x02, 4}, SenseCase{0x03, 0x80, 0x03, 7},
        SenseCase{0x03, 0x80, 0x04, 61}, SenseCase{0x03, 0x80, 0x05, 10}, SenseCase{0x03, 0x80, 0x06, 62},
        SenseCase{0x03, 0x80, 0x07, 63}, SenseCase{0x03, 0x80, 0x08, 44}, SenseCase{0x03, 0x80, 0x09, 45},
        SenseCase{0x03, 0x80, 0x0A, 64}, SenseCase{0x03, 0x80, 0x0B, 65}, SenseCase{0x03, 0x80, 0x0C, 66},
        SenseCase{0x03, 0x80, 0x1D, 78}, SenseCase{0x03, 0x80, 0x21, 68},
        SenseCase{0x03, 0x80, 0x22, 2},  // not in the table: the key's code
        SenseCase{0x05, 0x00, 0x06, 30}, SenseCase{0x04, 0x15, 0x01, 47}, SenseCase{0x04, 0x15, 0x02, 48},
        SenseCase{0x04, 0x15, 0x03, 49}, SenseCase{0x04, 0x15, 0x04, 50}, SenseCase{0x05, 0x1A, 0x00, 13},
        SenseCase{0x05, 0x20, 0x00, 56}, SenseCase{0x05, 0x24, 0x00, 57}, SenseCase{0x05, 0x25, 0x00, 58},
        SenseCase{0x05, 0x26, 0x00, 12}, SenseCase{0x05, 0x26, 0x01, 14}, SenseCase{0x05, 0x26, 0x02, 15},
        SenseCase{0x05, 0x2C, 0x00, 14}, SenseCase{0x05, 0x2C, 0x02, 33}, SenseCase{0x05, 0x2C, 0x01, 21},
        SenseCase{0x0B, 0x2F, 0x00, 34}, SenseCase{0x05, 0x3D, 0x00, 51}, SenseCase{0x05, 0x43, 0x00, 52},
        SenseCase{0x04, 0x44, 0x00, 37}, SenseCase{0x04, 0x44, 0x01, 59}, SenseCase{0x04, 0x44, 0x02, 60},
        SenseCase{0x04, 0x44, 0x03, 35}, SenseCase{0x04, 0x44, 0x04, 19}, SenseCase{0x0B, 0x47, 0x00, 38},
        SenseCase{0x0B, 0x49, 0x00, 39}, SenseCase{0x04, 0x60, 0x00, 40}, SenseCase{0x04, 0x60, 0x01, 41},
        SenseCase{0x04, 0x60, 0x02, 42}, SenseCase{0x04, 0x62, 0x00, 43}, SenseCase{0x04, 0xA0, 0x01, 46},
        // ASCs above 0xA0 keep the key's code.
        SenseCase{0x04, 0xA1, 0x01, 19}, SenseCase{0x09, 0xFF, 0x00, 55}, SenseCase{0x0B, 0x00, 0x00, 31}));

// The pointer refers to a string literal, which lives for the whole run, so gtest can copy the
// case freely.
struct TextCase {
  DWORD code;
  const wchar_t* text;
};

class DeviceErrorTextTest : public ::testing::TestWithParam<TextCase> {};

// The input is a code as SenseToErrorCode returns it: the sense 0x04, 0x60/0x01 maps to 41, and 41
// reads as the lamp text below.
TEST_P(DeviceErrorTextTest, GivesTheText) { EXPECT_EQ(DeviceErrorText(GetParam().code), GetParam().text); }

// Texts must match exactly as spelled, so a change of wording has to be made on both sides. Code 0
// reads as OK, which is therefore also the text for a unit attention with an unknown pair. Code 1
// has its own text, "Unknown Error", distinct from the fallback "Unknown Error Code". The codes
// from 0x8000 up do not appear in the sense cases above.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceErrorTextTest,
    ::testing::Values(
        TextCase{0, L"OK"}, TextCase{1, L"Unknown Error"}, TextCase{4, L"The ADF cover is open."},
        TextCase{7, L"No documents are loaded in the scanner. Place a document in the scanner. Click on Retry to "
                    L"continue scanning."},
        TextCase{39, L"SCSI Messge Error"}, TextCase{41, L"The scanner lamp cannot be turned on."},
        TextCase{60, L"A Read/Write operation to DRAM failed."},
        TextCase{61, L"An error occured while scanning a long document."}, TextCase{65, L"Mutli ADF Paper End Start"},
        TextCase{78, L"A miss-feed has occurred. Please replace the page and try your scan again."},
        TextCase{0x8000, L"Cannot connect to the scanner."}, TextCase{0x8001, L"Timeout Expired"},
        TextCase{0x8002, L"Driver Crashed"},
        // Codes without a text, unnamed codes and codes outside the table.
        TextCase{5, L"Unknown Error Code"}, TextCase{53, L"Unknown Error Code"}, TextCase{77, L"Unknown Error Code"},
        TextCase{0x8003, L"Unknown Error Code"}, TextCase{0x800C, L"Unknown Error Code"},
        TextCase{0x12345, L"Unknown Error Code"}));

}  // namespace
