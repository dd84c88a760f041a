// The ready text on the simulated scanner's display: a client sets the LCD language (code 38)
// and takes the buttons over (code 33); the text records the scanner received, as it keeps
// them in its state file, are checked byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "halsvc/tests/ScannerControlFixture.h"
#include "platform/fs/Root.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr int kRecordBytes = 260;

// The LCD records of the scanner's state file by id, in hexadecimal.
std::map<int, std::string> LcdRecords() {
  std::ifstream file(lmn45::platform::fs::Root() + "/sim/" + kSimulatorSerial + ".state");
  std::map<int, std::string> records;
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("lcd.", 0) != 0 || line.rfind("lcd.language", 0) == 0) continue;
    size_t blank = line.find(' ');
    records[std::stoi(line.substr(4, blank - 4))] = line.substr(blank + 1);
  }
  return records;
}

// A text record as the scanner keeps it: the id (big-endian), 1, the text's byte count, two
// zeros, the text in UTF-16 big-endian, zeros to the end.
std::string Record(int id, const std::u16string& text) {
  std::string bytes;
  auto put = [&bytes](unsigned value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", value & 0xFF);
    bytes += digits;
  };
  put(id >> 8);
  put(id);
  put(1);
  put(static_cast<unsigned>(text.size() * 2));
  put(0);
  put(0);
  for (char16_t unit : text) {
    put(unit >> 8);
    put(unit);
  }
  while (bytes.size() < 2 * kRecordBytes) bytes += "00";
  return bytes;
}

class ScannerControlLcdTest : public ControlServiceFixture {
 protected:
  ScannerControlLcdTest() : ControlServiceFixture(false) {}
};

TEST_F(ScannerControlLcdTest, TheReadyTextOfEachLanguageReachesTheDisplay) {
  ASSERT_EQ(Control("14", "ui4:0", "empty").hr, 0u);
  ASSERT_EQ(m_client->Run("lock 5000"), "lock 0x00000000");
  struct Case {
    const char* in;      // pvBufIn of code 38
    const char* locale;  // its strXMLIn, or null
    std::u16string ready;
  };
  const Case cases[] = {
      {"empty", "pt_BR", u"Pronto para digitalizar"},
      {"empty", "ru_RU", u"Готов к сканированию"},
      {"empty", "en_US", u"Ready to scan"},
      {"empty", "fr_FR", u"Prêt à numériser"},
      {"empty", "it_IT", u"Pronto per la digitalizzazione"},
      {"empty", "de_DE", u"Bereit zum Scannen"},
      {"empty", "es_ES", u"Listo para escanear"},
      {"empty", "ko_KR", u"스캔할 준비"},
      {"empty", "zh_CN", u"可以扫描了"},
      {"empty", "zh_TW", u"準備掃描"},
      {"empty", "tr_TR", u"Tarama için hazır"},
      {"empty", "ZH_SG", u"可以扫描了"},
      {"empty", "nl_NL", u"Ready to scan"},       // no rule: English
      {"ui4:0", "zh_HK", u"準備掃描"},             // a value of 0 leaves it to the text
      {"ui4:3082", nullptr, u"Listo para escanear"},  // Spanish (modern sort): its low byte
      {"ui4:0x0C04", nullptr, u"Ready to scan"},        // Chinese (Hong Kong) matches no row: English
      {"ui4:1046", nullptr, u"Pronto para digitalizar"},
      {"ui4:2057", "fr_FR", u"Ready to scan"},  // English (United Kingdom): the value wins
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + c.in + " " + (c.locale ? c.locale : "null"));
    ASSERT_EQ((c.locale ? Control("38", c.in, "empty", c.locale) : Control("38", c.in, "empty")).hr, 0u);
    ASSERT_EQ(Control("33", "ui4:self", "empty").hr, 0u);
    std::map<int, std::string> records = LcdRecords();
    for (int k = 1; k <= 9; ++k) {
      EXPECT_EQ(records[4000 + k], Record(4000 + k, u"TWAIN")) << "record " << 4000 + k;
      EXPECT_EQ(records[4100 + k], Record(4100 + k, c.ready)) << "record " << 4100 + k;
    }
  }
}

}  // namespace
}  // namespace lmn45::halsvc::testing
