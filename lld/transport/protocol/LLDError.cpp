/*
 * Turns a numeric device error code into English text, such as the explanation that the command
 * layer logs after a failed command. DeviceErrorText walks a constant table from the top and
 * returns the text of the first entry whose code matches. A code that is absent gets a fixed
 * fallback, so a caller receives a non-empty string for any DWORD. The table is fixed at compile
 * time and the lookup changes no state.
 */
#include "lld/transport/protocol/LLDError.h"

namespace {

// Pairs one code with its text. The pointer refers to a string literal, so an entry owns nothing
// and needs no cleanup.
struct ErrorText {
  DWORD code;
  const wchar_t* text;
};

// Shared by three lamp codes in the table, so the user reads one message whichever of them is
// reported; the code itself still tells them apart.
constexpr wchar_t kLampFailure[] = L"The scanner lamp cannot be turned on.";
constexpr wchar_t kDramFailure[] = L"A Read/Write operation to DRAM failed.";

// The order matters only if a code appears twice, in which case the upper entry wins. The texts
// reach the log word for word: the log test compares the whole multifeed line, so a changed
// wording there breaks it.
constexpr ErrorText kErrorTexts[] = {
    {LLD_ERR_OK, L"OK"},
    {LLD_ERR_UNKNOWN, L"Unknown Error"},
    {LLD_ERR_PAPER_JAM, L"Paper Jam"},
    {LLD_ERR_NOT_READY, L"Device Not Ready"},
    {LLD_ERR_ADF_COVER_OPEN, L"The ADF cover is open."},
    {LLD_ERR_NO_DOCUMENT,
     L"No documents are loaded in the scanner. Place a document in the scanner. Click on Retry to "
     L"continue scanning."},
    {LLD_ERR_ITEM_JAMMED, L"An item is jammed in the scanner."},
    {LLD_ERR_MULTIFEED, L"Multiple pages were fed through the ADF at one time."},
    {LLD_ERR_INVALID_FIELD_IN_PARAM_LIST, L"Invalid Field in Parameter List"},
    {LLD_ERR_INVALID_PARAM_LIST_LENGTH, L"Invalid Parameter List Length"},
    {LLD_ERR_BAD_PARAMETER, L"Bad Parameter"},
    {LLD_ERR_WRONG_PARAMETER, L"The wrong parameter has been passed to the called function."},
    {LLD_ERR_MECHANICAL, L"Mechanical Error"},
    {LLD_ERR_INVALID_COMMAND, L"Invalid Command"},
    {LLD_ERR_NO_SENSE, L"No Sense Information"},
    {LLD_ERR_COMMUNICATION, L"Communication Error"},
    {LLD_ERR_CANCELED, L"The scan has been canceled by the user or by an application command."},
    {LLD_ERR_RESET_DETECTED, L"Device or Bus Reset Detected"},
    {LLD_ERR_INVALID_WINDOW_COMBINATION, L"Invalid Window Combination"},
    {LLD_ERR_COMMAND_CLEARED, L"Command Cleared"},
    {LLD_ERR_WRITE_NVM_FAILED, L"Write NVM operation failed."},
    {LLD_ERR_TARGET_FAILURE, L"Target Failure"},
    {LLD_ERR_SCSI_PARITY, L"SCSI Parity Error"},
    {LLD_ERR_SCSI_MESSAGE, L"SCSI Messge Error"},
    {LLD_ERR_LAMP_FAILURE, kLampFailure},
    {LLD_ERR_LAMP_FAILURE_1, kLampFailure},
    {LLD_ERR_LAMP_FAILURE_2, kLampFailure},
    {LLD_ERR_HEAD_POSITION, L"Head Position Error"},
    {LLD_ERR_FIRMWARE_MISMATCH, L"Firmware Mismatch"},
    {LLD_ERR_MULTISOURCE_FEED, L"Multisource Feed"},
    {LLD_ERR_FILTER_POSITION, L"Filter Position Error"},
    {LLD_ERR_MECHANICAL_POSITION, L"Mechanical Position Error"},
    {LLD_ERR_FLATBED_HOME_SENSOR, L"Flatbed Home Sensor Error"},
    {LLD_ERR_ADF_HOME_SENSOR, L"ADF Home Sensor Error"},
    {LLD_ERR_SCANNER_LOCKED, L"The scanner is locked."},
    {LLD_ERR_INVALID_IDENTITY_BIT, L"Invalid Identity Bit"},
    {LLD_ERR_UNKNOWN_MESSAGE, L"Unknown Message"},
    {LLD_ERR_SCANNER_BUSY, L"Scanner Busy"},
    {LLD_ERR_VENDOR_SPECIFIC, L"Vendor Specific"},
    {LLD_ERR_INVALID_OPCODE, L"Invalid Operation Code"},
    {LLD_ERR_INVALID_CDB_FIELD, L"Invalid CDB Field"},
    {LLD_ERR_LUN_UNSUPPORTED, L"LUN Unsupported"},
    {LLD_ERR_DRAM_FAILURE, kDramFailure},
    {LLD_ERR_DRAM_FAILURE_2, kDramFailure},
    {LLD_ERR_LONG_DOCUMENT, L"An error occured while scanning a long document."},
    {LLD_ERR_ADF_PREFEEDING, L"ADF Pre-feeding"},
    {LLD_ERR_FLATBED_COVER_OPEN, L"Flatbed Cover Open"},
    {LLD_ERR_ADF_PAPER_START, L"ADF Paper Start"},
    {LLD_ERR_MULTI_ADF_PAPER_END_START, L"Mutli ADF Paper End Start"},
    {LLD_ERR_MULTI_ADF_PAPER_END, L"Mutli ADF Paper End"},
    {LLD_ERR_BLANK_PAGE, L"Blank page detected"},
    {LLD_ERR_ADF_CABLE, L"The ADF cable is not securely plugged into the base of the scanner."},
    {LLD_ERR_MISFEED,
     L"A miss-feed has occurred. Please replace the page and try your scan again."},
    {LLD_ERR_CANNOT_CONNECT, L"Cannot connect to the scanner."},
    {LLD_ERR_TIMEOUT, L"Timeout Expired"},
    {LLD_ERR_UNEXPECTED, L"Driver Crashed"},
};

}  // namespace

// Copies the text into a new string that the caller owns. LLD_ERR_OK is an ordinary entry and
// gives "OK", not an empty string.
std::wstring DeviceErrorText(DWORD dwError) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == dwError) return entry.text;
  }
  // Differs from "Unknown Error", the text of LLD_ERR_UNKNOWN, so a log line shows whether the
  // code was that one or had no entry here.
  return L"Unknown Error Code";
}
