// What a scan configuration takes from the application's record: the option text whose
// address the record's Value holds, and the values derived from the record and that text.
#pragma once

#include <string>

#include "interfaces/CW4Records.h"

// The option text's keys: the decimal number after the first occurrence of a key.
class ScanOptionText {
 public:
  explicit ScanOptionText(const char* text) : m_text(text ? text : "") {}
  bool Empty() const { return m_text.empty(); }
  // The number after key; false when the key is missing or no number follows it.
  bool Find(const char* key, int* value) const;
  int Get(const char* key, int fallback = 0) const;

 private:
  std::string m_text;
};

struct ScanConfigInputs {
  explicit ScanConfigInputs(const _CWSCANINFO& info);

  const ScanOptionText options;
  bool autoColor = false;
  int bdr = -1;                       // the number after "BDR=", -1 without one
  int reduction = -1;                 // the bit-depth reduction it selects, -1 for none
  const char* halftone = nullptr;     // the halftone it selects
  int pixelType = 0;                  // from DataType
  int dropout = 3;                    // the ICAP_FILTER index: 0 red, 1 green, 2 blue, 3 none
  bool vrs = false;                   // the record's data types ask for the VRS responses
  bool feeder = false;                // the paper path is the feeder
  bool thresholdGroup = false;        // the threshold settings of bitonal scans apply
};
