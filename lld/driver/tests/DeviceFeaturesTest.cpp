// Firmware writes, display-text uploads, power-timer limits, sensors, indicators and a scanner
// without buttons, against the simulated device.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "lld/driver/DriverGlobals.h"
#include "lld/driver/FirmwareImage.h"
#include "lld/driver/LcdStrings.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/driver/tests/DriverFixture.h"
#include "lld/settings/ScannerSettings.h"
#include "lld/settings/SettingsGlobals.h"
#include "lld/transport/protocol/AvisionCommands.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/registry/Registry.h"

namespace lmn45::driver::testing {
namespace {

// Drives the driver through its control codes against the simulated scanner, then compares the
// result code with what the model holds or the transcript shows. Most tests open a handle, prepare
// the device or the registry, make one or more calls and look for both effects and their absence.
// The helpers here build a firmware image, send it, and write the registry values that the driver
// reads while opening, so those must be set before Open. Two parameterized suites run tables of
// cases for the power timers and the sensors. Tests that change process-wide tables or records put
// values back before they end.
class DeviceFeaturesTest : public DriverFixture {
 protected:
  CScannerLLD* Object(void* handle) { return static_cast<CScannerLLD*>(handle); }
  std::vector<BYTE> Image(size_t size) {
    std::vector<BYTE> image(size);
    // The pattern makes neighbouring bytes differ, so a shifted or truncated write shows up in a
    // comparison with the flash.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 13 + 5);
    // The name takes bytes 8 to 22, without a terminator, so size must be at least 23. The
    // smallest image used here has 33 bytes.
    std::memcpy(image.data() + 8, "master firmware", 15);
    return image;
  }
  CallResult Write(void* handle, std::vector<BYTE>& image, const std::wstring& description) {
    return Call(handle, ZELLLD_CC_WRITE_FIRMWARE, description.c_str(), true, image.data(), image.size());
  }
  // The view argument picks the 32-bit or the 64-bit side of the registry. The callers differ in
  // it: DisablePowerOff is written to the 64-bit view, the SleepTime values to the 32-bit one.
  void SetRegistryDword(const wchar_t* key, const wchar_t* name, DWORD value, REGSAM view) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr), 0);
    RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
  }
  void SetGeoId(const wchar_t* id) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, L".DEFAULT\\Control Panel\\International\\Geo", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              0);
    // The size counts the terminating null, as REG_SZ expects: "94" is stored as three characters.
    RegSetValueExW(h, L"Nation", 0, REG_SZ, reinterpret_cast<const BYTE*>(id),
                   static_cast<DWORD>((std::wcslen(id) + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
  }
};

TEST_F(DeviceFeaturesTest, FirmwareImageIsFlashedWithItsTrailer) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  std::vector<BYTE> image = Image(1000);
  CallResult r = Write(handle, image, L"<Firmware><Master Size=\"1000\" Offset=\"0\"/></Firmware>");
  ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.result);
  BYTE trailer[10];
  // In: the room in trailer. The pointer is passed so that the builder can see, and may change,
  // the size.
  size_t capacity = sizeof trailer;
  ASSERT_EQ(BuildFirmwareTrailer(image.data(), image.size(), trailer, &capacity), 0u);
  // The flash must hold the image followed directly by the ten trailer bytes, 1010 bytes in all
  // for this image of 1000.
  std::vector<BYTE> expected = image;
  expected.insert(expected.end(), trailer, trailer + 10);
  EXPECT_EQ(model->State().flash, expected);
}

TEST_F(DeviceFeaturesTest, FirmwareDescriptionRefusalsSendNothing) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  std::vector<BYTE> image = Image(1000);
  std::vector<BYTE> badName = image;
  // Byte 14 is the seventh character of the name placed at byte 8, the space between the two
  // words. One wrong character is enough for a refusal, even though size and offset are right.
  badName[14] = 'X';
  std::vector<BYTE> small = Image(33);
  // Each row breaks one condition. Offset 10 plus size 1000 ends at 1010, past the 1000 bytes
  // given; size 999 leaves one byte of the buffer unused; size 32 is one below the smallest part.
  // The huge size still fits in 64 bits, 616 below the wrap, so it has to fail on its value and
  // not on parsing alone.
  const struct {
    const char* name;
    std::vector<BYTE>* image;
    const wchar_t* description;
    DWORD code;
  } cases[] = {
      {"NotXml", &image, L"<Firmware", 0x8006},
      {"NoMaster", &image, L"<Firmware/>", 0x8006},
      {"Size32", &image, L"<Firmware><Master Size=\"32\" Offset=\"0\"/></Firmware>", 0x8006},
      {"NoOffset", &image, L"<Firmware><Master Size=\"1000\"/></Firmware>", 0x8006},
      {"EndsOutside", &image, L"<Firmware><Master Size=\"1000\" Offset=\"10\"/></Firmware>", 0x8006},
      {"ShortOfTheBuffer", &image, L"<Firmware><Master Size=\"999\" Offset=\"0\"/></Firmware>", 0x8006},
      {"HugeSize", &image, L"<Firmware><Master Size=\"18446744073709551000\" Offset=\"0\"/></Firmware>", 0x8006},
      {"BadName", &badName, L"<Firmware><Master Size=\"1000\" Offset=\"0\"/></Firmware>", 0x8006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(handle, *c.image, c.description).code(), c.code);
  }
  // This has to come before the accepted write below, which fills the flash. Here it shows that
  // none of the refused calls wrote a byte.
  EXPECT_TRUE(model->State().flash.empty());
  // Size 33 is the smallest part.
  EXPECT_TRUE(Write(handle, small, L"<Firmware><Master Size=\"33\" Offset=\"0\"/></Firmware>").ok);
  // 33 bytes of image and the 10 of the trailer.
  EXPECT_EQ(model->State().flash.size(), 43u);
}

TEST_F(DeviceFeaturesTest, FirmwareNeedsTheLockAndTheDefaultWriteIsNotOffered) {
  void* handle = Open();
  std::vector<BYTE> image = Image(100);
  // The same kind of description is accepted in the first test, so the missing lock alone accounts
  // for 0x8007.
  EXPECT_EQ(Write(handle, image, L"<Firmware><Master Size=\"100\" Offset=\"0\"/></Firmware>").code(), 0x8007u);
  ASSERT_TRUE(Lock(handle, 0).ok);
  EXPECT_EQ(Call(handle, ZELLLD_CC_WRITE_DEFAULT_FIRMWARE).code(), 0x800Au);
  // Both members are set directly on the open object: first the permission, whose absence gave
  // 0x800A above, then a device version equal to the default one. The call then succeeds without
  // touching the flash, which the last check confirms.
  Object(handle)->m_pSettings->m_bCanUpdateFirmware = true;
  Object(handle)->m_strFirmwareVersion = Object(handle)->m_pSettings->GetDefaultFirmwareVersion();
  EXPECT_TRUE(Call(handle, ZELLLD_CC_WRITE_DEFAULT_FIRMWARE).ok);  // equal versions: nothing to write
  EXPECT_TRUE(model->State().flash.empty());
}

TEST_F(DeviceFeaturesTest, LanguageUploadAndItsRepeat) {
  void* handle = Open();
  device->ClearTranscript();
  // The language can be given as a locale name with the number 0, as here, or as a number with
  // null text, as in the calls below. Both ways lead to the same identifier, 1031 for German.
  CallResult german = CallWithU32(handle, ZELLLD_CC_SET_LCD_LANGUAGE, L"de_DE", 0);
  ASSERT_TRUE(german.ok) << ::testing::PrintToString(german.result);
  EXPECT_EQ(model->State().lcdLanguage, 1031u);
  ASSERT_EQ(model->State().lcdRecords.size(), LCD_STRING_COUNT);
  // The key 2002 is 0x07D2, the first two bytes expected below. The length 12 counts bytes, so
  // this text has six UTF-16 units, and the first character's low byte sits at index 7.
  const auto& ready = model->State().lcdRecords.at(2002);
  // id, 0x01, byte length, two zeros, the text in UTF-16 big-endian.
  const std::vector<BYTE> head(ready.begin(), ready.begin() + 10);
  EXPECT_EQ(head, (std::vector<BYTE>{0x07, 0xD2, 0x01, 12, 0, 0, 0, 'B', 0, 'e'}));
  const std::vector<BYTE> header = BuildLcdInfoHeader(1031);
  EXPECT_EQ(model->LastSent(0xAA, 0xE0), header);

  // Without this the records of the first upload would be counted as well, and the repeat could
  // not be shown to send nothing.
  device->ClearTranscript();
  EXPECT_TRUE(CallWithU32(handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, 1031).ok);
  EXPECT_EQ(CountOpcode(0xAA), 0u);  // the device holds these texts already

  // 1043 is refused as a language, while 3082 is accepted and reaches the device as 1034: a number
  // may be mapped to another one before the upload.
  EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, 1043).code(), 0x8005u);
  EXPECT_TRUE(CallWithU32(handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, 3082).ok);
  EXPECT_EQ(model->State().lcdLanguage, 1034u);
}

TEST_F(DeviceFeaturesTest, ProfileLinesAndStoreMode) {
  void* handle = Open();
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, 1033).ok);
  device->ClearTranscript();
  // Text ahead of the first double tab is skipped, so one pair is left and two records go out:
  // 4001 for its first line and 4101 for its second. "A" is one UTF-16 unit, hence the length 2 at
  // byte 3; "B" is the low byte at index 7.
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_SEND_LCD_STRINGS, L"ignored\t\tA\tB\t\t", 3).ok);
  EXPECT_EQ(CountOpcode(0xAA), 2u);
  EXPECT_EQ(model->State().lcdRecords.at(4001)[3], 2);
  EXPECT_EQ(model->State().lcdRecords.at(4101)[7], 'B');

  device->ClearTranscript();
  // Value 2 also stores the pair in the driver's own string table, which the check on LcdEntry
  // below reads back. That change costs a third command on top of the two records.
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_SEND_LCD_STRINGS, L"\t\tScan to PDF\tReady\t\t", 2).ok);
  EXPECT_EQ(CountOpcode(0xAA), 3u);  // the pair and the last entry, since the table changed
  EXPECT_STREQ(LcdEntry(LcdLanguageIndex(1033), 4001)->text, L"Scan to PDF");
  // LcdEntry takes no handle, so the table does not belong to this open device. Both entries are
  // written again here, otherwise the text of this test would stay in them for later uploads in
  // the same process.
  std::wcsncpy(LcdEntry(LcdLanguageIndex(1033), 4001)->text, L"TWAIN", LCD_TEXT_CHARS);
  std::wcsncpy(LcdEntry(LcdLanguageIndex(1033), 4101)->text, L"Ready to scan", LCD_TEXT_CHARS);

  device->ClearTranscript();
  // The limit is 127 characters for a line. That makes 254 bytes, which fits the record's single
  // length byte, while 128 characters would make 256. One line that is too long refuses the whole
  // call before the first command, so the valid "B" is not sent either.
  const std::wstring tooLong = L"\t\t" + std::wstring(128, L'x') + L"\tB\t\t";
  EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_SEND_LCD_STRINGS, tooLong.c_str(), 3).code(), 0x8006u);
  EXPECT_EQ(CountOpcode(0xAA), 0u);
  const std::wstring longest = L"\t\t" + std::wstring(127, L'x') + L"\tB\t\t";
  EXPECT_TRUE(CallWithU32(handle, ZELLLD_CC_SEND_LCD_STRINGS, longest.c_str(), 3).ok);
}

// A pair counts only between double tabs: without the opening or the closing one the result is
// empty, and "C" with no second line is dropped while the pair before it is kept. The double tab
// between two pairs closes one and opens the next, which is why the loop below adds only a leading
// one.
TEST(LcdLinePairsTest, Parsing) {
  const struct {
    const wchar_t* text;
    size_t pairs;
  } cases[] = {{L"\t\tA\tB\t\t", 1}, {L"\t\tA\tB\t\tC\tD\t\t", 2}, {L"\t\tA\tB", 0}, {L"A\tB\t\t", 0},
               {L"\t\tA\tB\t\tC\t\t", 1}, {L"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseLcdLinePairs(c.text).size(), c.pairs) << ::testing::PrintToString(std::wstring(c.text));
  std::wstring ten;
  for (int i = 0; i < 10; ++i) ten += L"\t\tA\tB";
  ten += L"\t\t";
  // Ten well-formed pairs give nine: the parser stops at that number and does not reject the text.
  EXPECT_EQ(ParseLcdLinePairs(ten).size(), 9u);
}

struct TimerCase {
  const char* name;
  const wchar_t* geo;  // the default user's nation; null: not set
  const char* locale;  // LC_ALL for the open; null: as the test runs
  DWORD disablePowerOff;  // 0xFFFFFFFF: not set
  // Put into the model's stored settings before the open; the expected values below are read from
  // the same place afterwards.
  WORD sleep, off;
  WORD expectedSleep, expectedOff;
};

// LC_ALL set to a locale name for the life of the object (null: left as it is).
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* name) : m_bSet(name != nullptr) {
    if (!m_bSet) return;
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv("LC_ALL")) m_old = old;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedLcAll() {
    if (!m_bSet) return;
    // An empty optional means the variable did not exist, which differs from an empty value. Only
    // then is it removed.
    if (m_old.has_value()) {
      setenv("LC_ALL", m_old->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool m_bSet;
  std::optional<std::string> m_old;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class PowerTimerClampTest : public DeviceFeaturesTest, public ::testing::WithParamInterface<TimerCase> {};

// The limits are applied during the open, so nation, locale, registry value and stored times are
// all in place first. The locale object lives to the end of the test, and so covers the open. The
// info document must then report the corrected off time, not the one stored before.
TEST_P(PowerTimerClampTest, AtOpen) {
  const TimerCase& c = GetParam();
  if (c.geo != nullptr) SetGeoId(c.geo);
  ScopedLcAll locale(c.locale);
  if (c.disablePowerOff != 0xFFFFFFFFu) {
    SetRegistryDword(L"software\\Kestrelon", L"DisablePowerOff", c.disablePowerOff, KEY_WOW64_64KEY);
  }
  model->State().nvm.powerSavingTime = c.sleep;
  model->State().nvm.powerOffTime = c.off;
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(model->State().nvm.powerSavingTime, c.expectedSleep);
  EXPECT_EQ(model->State().nvm.powerOffTime, c.expectedOff);
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  EXPECT_NE(info.out.find(L"<PowerOffTimeout>" + std::to_wstring(c.expectedOff) + L"</PowerOffTimeout>"),
            std::wstring::npos);
}

// Zero as off time is kept for nation 244 but becomes 30 for 94. An off time below the sleep time
// is raised to it (45 with sleep 60 gives 60), and larger values are cut to 240 for sleep and 4320
// for off. DisablePowerOff gives 0 even for nation 94. The locale counts only when no nation is
// set: with 166 stored, de_DE leaves the zero alone.
INSTANTIATE_TEST_SUITE_P(
    Limits, PowerTimerClampTest,
    ::testing::Values(TimerCase{"GermanyOffZeroBecomesThirty", L"94", nullptr, 0xFFFFFFFFu, 15, 0, 15, 30},
                      TimerCase{"CanadaOffNotShorterThanSleep", L"39", nullptr, 0xFFFFFFFFu, 60, 45, 60, 60},
                      TimerCase{"UnitedStatesOffZeroStays", L"244", nullptr, 0xFFFFFFFFu, 15, 0, 15, 0},
                      TimerCase{"SleepAboveTheMaximum", L"244", nullptr, 0xFFFFFFFFu, 500, 0, 240, 0},
                      TimerCase{"OffAboveTheMaximum", L"244", nullptr, 0xFFFFFFFFu, 15, 5000, 15, 4320},
                      TimerCase{"DisablePowerOff", L"94", nullptr, 1, 15, 120, 15, 0},
                      TimerCase{"NationBeatsTheLocale", L"166", "de_DE.UTF-8", 0xFFFFFFFFu, 15, 0, 15, 0},
                      TimerCase{"GermanLocaleWithoutNation", nullptr, "de_DE.UTF-8", 0xFFFFFFFFu, 15, 0, 15, 30},
                      TimerCase{"NoNationNoTerritoryIsUnitedStates", nullptr, "C", 0xFFFFFFFFu, 15, 0, 15, 0}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceFeaturesTest, SleepRangeFromTheRegistry) {
  SetRegistryDword(L"Software\\Kestrelon\\LMN45\\SleepTime", L"Min", 5, KEY_WOW64_32KEY);
  SetRegistryDword(L"Software\\Kestrelon\\LMN45\\SleepTime", L"Max", 20, KEY_WOW64_32KEY);
  model->State().nvm.powerSavingTime = 60;
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  // The registry path above contains LMN45, so the values can only be expected to apply when the
  // open device goes by that model name.
  if (Object(handle)->m_strHalModel != L"LMN45") GTEST_SKIP() << "the device key names another model";
  EXPECT_EQ(g_wSleepTimeMin, 5);
  EXPECT_EQ(g_wSleepTimeMax, 20);
  // The stored 60 lies above the registry's maximum of 20 and is lowered to it, so the range is
  // applied to the device and not just loaded.
  EXPECT_EQ(model->State().nvm.powerSavingTime, 20);
}

TEST_F(DeviceFeaturesTest, RegistryMinimumWithoutMaximumKeepsTheDocumentsRange) {
  SetRegistryDword(L"Software\\Kestrelon\\LMN45\\SleepTime", L"Min", 5, KEY_WOW64_32KEY);
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  // One value alone has no effect: the minimum stays 0 and does not become 5.
  EXPECT_EQ(g_wSleepTimeMin, 0);
  EXPECT_EQ(g_wSleepTimeMax, 240);
}

// The settings object's supported document, to give an item another type for a test.
struct SupportedStoreOf : CScannerSettings {
  static MSXML6StoreBSTR& Of(CZELScannerSettingsBase& settings) {
    // A derived class may name an inherited protected member through its own type. The resulting
    // pointer has the base class as its type, so it works on any settings object, and no
    // SupportedStoreOf has to exist or be cast to.
    MSXML6StoreBSTR CZELScannerSettingsBase::*store = &SupportedStoreOf::m_Supported;
    return settings.*store;
  }
};

struct SensorCase {
  const char* name;
  const wchar_t* sensor;
  BYTE mediaStatus;
  std::optional<sim::SenseCondition> unitCondition;    // for the next TEST UNIT READY
  std::optional<sim::SenseCondition> mediaCheckSense;  // for the next MEDIA CHECK
  // The expected result code, 0 for success. The state below is compared only in that case.
  DWORD code;
  DWORD state;
};

// This condition and the next differ only in the third byte, yet a poll treats them differently:
// the first is an answer of the cover sensor, state 1 with success, while the second makes the
// poll fail with LLD_ERR_ITEM_JAMMED.
constexpr sim::SenseCondition kCoverOpen{0x02, 0x80, 0x02};
constexpr sim::SenseCondition kItemJammed{0x02, 0x80, 0x01};
const wchar_t* const kPaperSensor = L"//Sensors//Item[@ID=\"PaperPresentADF\"]";
const wchar_t* const kCoverSensor = L"//Sensors//Item[@ID=\"Cover1\"]";

class PollSensorTest : public DeviceFeaturesTest, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(PollSensorTest, StateAndResult) {
  const SensorCase& c = GetParam();
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  model->SetMediaStatus(c.mediaStatus);
  if (c.unitCondition) model->SetUnitCondition(1, *c.unitCondition);
  if (c.mediaCheckSense) {
    sim::SenseInjection injection;
    // Tied to this opcode, the sense data waits for the media check and does not hit some other
    // command the poll may send.
    injection.opcode = AV_OP_MEDIA_CHECK_NEW;
    injection.sense = *c.mediaCheckSense;
    model->InjectSense(injection);
  }
  DWORD state = 0xFFFFFFFFu;
  size_t size = sizeof state;
  CallResult r = Call(handle, ZELLLD_CC_POLL_SENSOR, c.sensor, true, nullptr, 0, reinterpret_cast<BYTE*>(&state), &size);
  EXPECT_EQ(r.code(), c.code) << ::testing::PrintToString(r.result);
  // The size is also an output: four bytes for a state, 0 when the poll fails.
  EXPECT_EQ(size, c.code == 0 ? 4u : 0u);
  if (c.code == 0) {
    EXPECT_EQ(state, c.state);
  }
}

// Paper counts as present for status 0x01 but not for 0x11 or 0x21, which have the same low bit
// plus a tray bit. Testing the low bit alone would therefore report paper wrongly.
INSTANTIATE_TEST_SUITE_P(
    Sensors, PollSensorTest,
    ::testing::Values(
        SensorCase{"PaperPresent", kPaperSensor, 0x01, std::nullopt, std::nullopt, 0, 1},
        SensorCase{"PaperReportedOnTheRearTray", kPaperSensor, 0x11, std::nullopt, std::nullopt, 0, 0},
        SensorCase{"PaperReportedOnTheFrontTray", kPaperSensor, 0x21, std::nullopt, std::nullopt, 0, 0},
        SensorCase{"NoPaper", kPaperSensor, 0x00, std::nullopt, std::nullopt, 0, 0},
        SensorCase{"MediaCheckFails", kPaperSensor, 0x01, std::nullopt, kItemJammed, LLD_ERR_ITEM_JAMMED, 0},
        SensorCase{"CoverClosed", kCoverSensor, 0x01, std::nullopt, std::nullopt, 0, 0},
        SensorCase{"CoverOpen", kCoverSensor, 0x01, kCoverOpen, std::nullopt, 0, 1},
        SensorCase{"CoverTestFailsOtherwise", kCoverSensor, 0x01, kItemJammed, std::nullopt, LLD_ERR_ITEM_JAMMED, 0},
        SensorCase{"NotASensorItem", L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]", 0x01, std::nullopt,
                   std::nullopt, 0x8006, 0}),
    [](const ::testing::TestParamInfo<SensorCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceFeaturesTest, IndicatorOfTypeLedIsNeitherSetNorRead) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  const wchar_t* segment = L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
  MSXML6StoreBSTR& supported = SupportedStoreOf::Of(*Object(handle)->m_pSettings);
  ASSERT_TRUE(supported.SetContext(segment));
  ASSERT_TRUE(supported.SetAttribute(L"Type", L"LED"));
  // The attribute change moved the store's context to the segment. It goes back to the root before
  // the driver uses the same store.
  supported.SetContext(L"/");
  // Cleared after the open and the lock, so the final check on Commands covers only the two
  // indicator calls.
  device->ClearTranscript();
  EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_SET_INDICATOR, segment, 5).code(), 0x8006u);
  EXPECT_EQ(model->LedValue(), 0);
  DWORD value = 0xFFFFFFFFu;
  size_t size = sizeof value;
  EXPECT_EQ(Call(handle, ZELLLD_CC_GET_INDICATOR, segment, true, nullptr, 0, reinterpret_cast<BYTE*>(&value), &size)
                .code(),
            0x8006u);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_TRUE(Commands().empty());
}

// Polls on a supported document without buttons, and on a scanner whose inquiry record has no
// buttons (the process-wide record the handlers test; a New INQUIRY always reports buttons, so
// the record is changed after the open).
TEST_F(DeviceFeaturesTest, ButtonPollsWithoutButtons) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  const wchar_t* button3 = L"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";
  // Sets both outputs again for each poll, since a failed one leaves size at 0 and the next call
  // needs the real capacity.
  auto pollButton = [&](DWORD& state, size_t& size) {
    state = 0xFFFFFFFFu;
    size = sizeof state;
    return Call(handle, ZELLLD_CC_POLL_BUTTON, button3, true, nullptr, 0, reinterpret_cast<BYTE*>(&state), &size);
  };
  DWORD state = 0;
  size_t size = 0;

  MSXML6StoreBSTR& supported = SupportedStoreOf::Of(*Object(handle)->m_pSettings);
  CallResult document = Call(handle, ZELLLD_CC_GET_SUPPORTED);
  const size_t start = document.out.find(L"<Buttons>");
  const size_t end = document.out.find(L"</Buttons>");
  ASSERT_NE(start, std::wstring::npos);
  ASSERT_NE(end, std::wstring::npos);
  std::wstring withoutButtons = document.out;
  // "</Buttons>" has 10 characters, so the cut runs from the opening tag through the end of the
  // closing one.
  withoutButtons.erase(start, end + 10 - start);
  ASSERT_TRUE(supported.ParseXML(withoutButtons.c_str()));
  EXPECT_EQ(pollButton(state, size).code(), 0x8006u);  // the XPath names no item
  EXPECT_EQ(size, 0u);
  // Unlike the poll of a single button, polling all of them succeeds on an empty document and
  // returns an empty list.
  CallResult all = Call(handle, ZELLLD_CC_POLL_BUTTONS);
  EXPECT_TRUE(all.ok) << ::testing::PrintToString(all.result);
  EXPECT_EQ(all.out, L"<Buttons>\r\n</Buttons>");
  // The full document has to be back before the next part, so that Button3 exists again and the
  // refusals there can only come from the inquiry record.
  ASSERT_TRUE(supported.ParseXML(document.out.c_str()));

  g_AvisionInq.AbilityEx2 &= static_cast<BYTE>(~0x04);
  all = Call(handle, ZELLLD_CC_POLL_BUTTONS);
  EXPECT_EQ(all.code(), 0x8006u);
  EXPECT_TRUE(all.out.empty());
  EXPECT_EQ(pollButton(state, size).code(), 0x8006u);
  EXPECT_EQ(size, 0u);
  // The record is shared by the process, so the bit is set again. The successful poll that follows
  // also shows that this bit alone caused the refusals.
  g_AvisionInq.AbilityEx2 |= 0x04;
  EXPECT_TRUE(pollButton(state, size).ok);
  EXPECT_EQ(state, 0u);
}

}  // namespace
}  // namespace lmn45::driver::testing
