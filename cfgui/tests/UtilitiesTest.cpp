// The module's utilities and its host-facing operations: the device key, the firmware-check
// key name, starting a program and waiting for it, the administrator tests, SendHALControl and
// the HAL hand-over.
#include <signal.h>

#include <QLabel>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cfgui/ModuleUtilities.h"
#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "common/log/testing/FakeLog.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/security/TokenGroups.h"

namespace lmn45::cfgui::testing {
namespace {

// Parent of the numbered device keys. The tests append a number such as \0001, and the fixture's
// kDeviceKey is expected to be number 0000 under it.
constexpr wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

class UtilitiesTest : public PanelTest {};

// A log object with every level of the module's features, handed to a module for its life.
class ModuleLog {
 public:
  // Must be created after the module it serves and go out of scope before that module is deleted,
  // since it keeps a reference to it and uses it again in its destructor.
  explicit ModuleLog(KXScannerQTModule& module) : m_module(module) {
    m_log.SetFlags(L"Scanner Driver UI", 7);
    m_log.SetFlags(L"Scanner Driver UI.Data", 7);
    m_holder.Set(&m_log);
    m_module.SetLogObject2(&m_holder);
  }
  // The body runs before the members are destroyed, so the module is given nullptr while m_holder
  // and m_log still exist.
  ~ModuleLog() { m_module.SetLogObject2(nullptr); }
  // Whether a line containing text (at its start, with atStart) was logged.
  bool Has(const std::wstring& text, bool atStart = false) const {
    for (const std::wstring& line : m_log.Texts()) {
      // find returns the leftmost match, so with atStart a position of 0 means exactly that the
      // line begins with the text.
      size_t at = line.find(text);
      if (at != std::wstring::npos && (!atStart || at == 0)) return true;
    }
    return false;
  }

 private:
  KXScannerQTModule& m_module;
  // Declared before m_holder: members are destroyed in reverse order, so the holder lets go of the
  // log before the log itself goes.
  lmn45::testing::FakeLog m_log;
  CLogInterfacePtr m_holder;
};

// Checks that the free lookup function and the module's own DeviceKeyPath agree for each registry
// layout. The match on the class id is exact, including letter case, and the first key that
// matches decides both the path and the combined answer.
TEST_F(UtilitiesTest, DeviceKeyLookups) {
  const struct {
    const char* name;
    std::function<void()> setup;
    std::wstring key;  // the found key's number; empty: none
    bool combined;
  } cases[] = {
      {"one key", [] {}, L"0000", false},
      {"no key", [] { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDeviceKey); }, L"", false},
      {"two keys, the first wins",
       [] {
         // Key 0001 matches too and has a filled CombineWith, yet the expected answer is "not
         // combined": only the value in the first matching key, 0000, counts.
         WriteMachineString(std::wstring(kClassKey) + L"\\0001", L"HAL_CLSID", kGuid);
         WriteMachineString(std::wstring(kClassKey) + L"\\0001", L"CombineWith", L"0000");
       },
       L"0000", false},
      {"case differs",
       [] { WriteMachineString(kDeviceKey, L"HAL_CLSID", L"{f2ce7f7f-2db8-4cbf-a292-4537d64d9258}"); }, L"", false},
      {"a key without HAL_CLSID is passed over",
       [] {
         // Leaves 0000 without a HAL_CLSID and puts the match at 0002. The search must go on past
         // a key that lacks the value, and past the gap at 0001.
         RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDeviceKey);
         WriteMachineString(kDeviceKey, L"FriendlyName", L"other");
         WriteMachineString(std::wstring(kClassKey) + L"\\0002", L"HAL_CLSID", kGuid);
         WriteMachineString(std::wstring(kClassKey) + L"\\0002", L"CombineWith", L"0001");
       },
       L"0002", true},
      {"combined with an empty value",
       [] { WriteMachineString(kDeviceKey, L"CombineWith", L""); }, L"0000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::testing::TempRoot root;
    // The framework has already called SetUp once; calling it again for each case restores the
    // default keys. Without that, the key deleted by one case or the 0001 added by another would
    // change the results of the next.
    SetUp();
    c.setup();
    std::wstring expected = c.key.empty() ? L"" : std::wstring(kClassKey) + L"\\" + c.key;
    EXPECT_EQ(FindDeviceKeyByHalClsid(kGuid), expected);
    EXPECT_EQ(HasCombinedDevice(kGuid), c.combined);
    // Made only after setup has altered the registry, so the module sees the layout of this case.
    MakeModule();
    EXPECT_EQ(m_module->DeviceKeyPath(), expected);
    if (c.key.empty()) {
      // With no key there is no device name to put in front, so the title starts with its blank.
      EXPECT_EQ(m_module->WindowTitleText(), " Properties");
      // The literal ends in two real backslashes, because nothing stands between them when no key
      // was found.
      EXPECT_EQ(m_module->IniFolder(), L"C:\\Program Files (x86)\\Kestrelon\\\\");
    }
    delete m_module.data();
    m_hal->Release();
    // Cleared after the release so that the next SetUp or the tear-down does not meet a stale
    // pointer.
    m_hal = nullptr;
  }
}

// The cut drops the '#' with everything after it and also the one character before it, normally a
// blank. In "Kestrelon Lumerin N45 #2" the '#' is at index 22, so 21 characters stay; "AB#1"
// becomes "A". With the '#' at index 0 or 1 nothing would be left, and the name stays whole.
TEST_F(UtilitiesTest, FirmwareCheckKeyCutsTheInstanceSuffix) {
  const struct {
    const wchar_t* friendlyName;
    const char* keyName;
  } cases[] = {
      {L"Kestrelon Lumerin N45 #2", "Kestrelon Lumerin N45"},
      {L"Kestrelon Lumerin N45", "Kestrelon Lumerin N45"},
      {L"A#1", "A#1"},
      {L"#1", "#1"},
      {L"AB#1", "A"},
  };
  for (const auto& c : cases) {
    WriteMachineString(kDeviceKey, L"FriendlyName", c.friendlyName);
    MakeModule();
    EXPECT_EQ(m_module->NotAskingKeyPath(), QString("HKEY_CURRENT_USER\\Software\\Kestrelon\\FWUpdater\\") + c.keyName);
  }
}

// The test updater's record: its arguments after its process id.
std::vector<std::string> UpdaterArguments(const std::string& root, pid_t* pid = nullptr) {
  std::ifstream file(root + "/updater.args");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  // A missing or empty record gives this marker, which keeps "never started" apart from "started
  // without arguments", an empty list.
  if (lines.empty()) return {"(not started)"};
  if (pid) *pid = static_cast<pid_t>(std::stol(lines[0]));
  // The first line is the process id; what remains is one argument per line.
  lines.erase(lines.begin());
  return lines;
}

constexpr wchar_t kUpdater[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\cfguitestupdater.exe";
constexpr wchar_t kUpdaterFolder[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon";

// The text in updater.script tells the test updater how to end, here with which exit code. The
// code comes back as unsigned, so -1 is expected as 0xFFFFFFFF, while a program that cannot be
// started gives 2.
TEST_F(UtilitiesTest, RunProcessAndWait) {
  const struct {
    const char* name;
    const wchar_t* program;
    const char* script;
    std::wstring arguments;
    unsigned result;
    std::vector<std::string> recorded;
  } cases[] = {
      {"arguments with their blank", kUpdater, "0", L" x", 0, {"x"}},
      {"arguments without one", kUpdater, "0", L"x", 0, {"x"}},
      {"two words", kUpdater, "0", L"a b", 0, {"a", "b"}},
      {"no arguments", kUpdater, "0", L"", 0, {}},
      {"exit 1", kUpdater, "1", L"", 1, {}},
      {"exit -1", kUpdater, "-1", L"", 0xFFFFFFFFu, {}},
      {"not started", L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\missing.exe", "0", L"", 2,
       {"(not started)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the record of the previous case, which would otherwise pass for this one's, above
    // all in the case where nothing starts.
    std::filesystem::remove(m_root.Path() + "/updater.args");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program is started.
    std::ofstream(m_root.Path() + "/updater.script") << c.script;
    EXPECT_EQ(RunProcessAndWait(c.program, kUpdaterFolder, c.arguments, 0, 300), c.result);
    EXPECT_EQ(UpdaterArguments(m_root.Path()), c.recorded);
  }
}

TEST_F(UtilitiesTest, RunProcessAndWaitTimesOutWithTheStillActiveCode) {
  std::ofstream(m_root.Path() + "/updater.script") << "hang";
  unsigned result = 0;
  {
    // The manual clock is confined to the call that times out; the wait for the file below runs
    // after it is gone.
    lmn45::platform::clock::ManualClock clock;
    result = RunProcessAndWait(kUpdater, kUpdaterFolder, L"", 0, 300);
  }
  EXPECT_EQ(result, STILL_ACTIVE);
  // The call can return before the new process has written its record, so the process id is read
  // only once the file is there.
  EXPECT_TRUE(WaitForFile(m_root.Path() + "/updater.args"));
  pid_t pid = 0;
  UpdaterArguments(m_root.Path(), &pid);
  std::ofstream(m_root.Path() + "/updater.release") << "";
  // The check matters: kill with 0 would signal the test's own process group, and with -1 every
  // process it may signal.
  if (pid > 0) kill(pid, SIGKILL);
}

// Separates two questions: whether the user is elevated now, and whether the token carries an
// administrators group at all. The second case answers no to the first and yes to the second.
TEST_F(UtilitiesTest, AdministratorTests) {
  const struct {
    const char* name;
    lmn45::security::TokenIdentity identity;
    bool namedGroup;
    int elevated;
    int hasGroup;
  } cases[] = {
      {"elevated administrator", {0, 0, {}}, false, 1, 1},
      {"administrator without elevation", {1000, 1000, {4711}}, true, 0, 1},
      {"user", {1000, 1000, {4712}}, true, 0, 0},
  };
  std::filesystem::create_directories(m_root.Path() + "/security");
  // Makes 4711 the administrators group, so an identity with 4711 belongs to it and one with 4712
  // does not.
  std::ofstream(lmn45::security::AdministratorGroupsFile()) << "4711\n";
  MakeModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The identity changes while the module stays the same, so both methods must look at the token
    // on each call and not keep an earlier answer.
    lmn45::security::SetTokenIdentityForTesting(c.identity);
    EXPECT_EQ(m_module->IsUserAdministrator(), c.elevated);
    EXPECT_EQ(m_module->TokenHasAdministratorsGroup(), c.hasGroup);
  }
  // Takes the substitute identity away again; it is set globally and would otherwise reach later
  // tests.
  lmn45::security::SetTokenIdentityForTesting(std::nullopt);
}

TEST_F(UtilitiesTest, FoldersVersionsAndThePowerOffSwitch) {
  EXPECT_TRUE(HasWow64Directory());
  std::wstring folder;
  ASSERT_TRUE(GetProgramFilesX86Path(L"LMN45", folder));
  EXPECT_EQ(folder, L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\");
  ASSERT_TRUE(GetProgramFilesPath(L"LMN45", folder));
  EXPECT_EQ(folder, L"C:\\Program Files\\Kestrelon\\LMN45\\");
  // A file that cannot be found still yields a text, with X in the place of each number.
  EXPECT_EQ(GetFileVersionString(L"C:\\nowhere\\none.dll"), L"X, X, X, X");
  EXPECT_EQ(GetFileVersionString(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll"), L"1, 0, 0, 1");
  EXPECT_EQ(GetFileVersionString(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll"), L"1, 0, 0, 1");
  EXPECT_FALSE(IsPowerOffDisabled());
  // A value of 0 counts the same as an absent value; only the 1 written below turns the switch on.
  WriteMachineDword(L"SOFTWARE\\Kestrelon", L"DisablePowerOff", 0);
  EXPECT_FALSE(IsPowerOffDisabled());
  WriteMachineDword(L"SOFTWARE\\Kestrelon", L"DisablePowerOff", 1);
  EXPECT_TRUE(IsPowerOffDisabled());
}

// Failures come back as the return value and are logged with a description. For 0x80040205 the
// number in that text is the distance from 0x80040200, hence #5. The busy result is handed back as
// it is.
TEST_F(UtilitiesTest, SendHALControlResultsLogAndOrphanedOutput) {
  const struct {
    const char* name;
    bool bound;
    HalAnswer answer;
    bool askOutput;
    HRESULT result;
    std::wstring logged;  // a line among those logged (empty: none expected)
    std::wstring output;
  } cases[] = {
      {"no HAL", false, {}, true, E_NOINTERFACE,
       L"SendHALControl: lControlCode = [0x00000063], strXMLIn=NULL, pstrXMLOut=[0x", L""},
      {"a failure HRESULT", true, {E_FAIL, L""}, true, E_FAIL,
       L"SendHALControl Exception caught. Error = 0x80004005, Description: Unspecified error", L""},
      {"a dispatch error", true, {static_cast<HRESULT>(0x80040205u), L""}, true, static_cast<HRESULT>(0x80040205u),
       L"SendHALControl Exception caught. Error = 0x80040205, Description: IDispatch error #5", L""},
      {"a code without a text", true, {ZELHAL_E_NOT_LOCKED, L""}, true, ZELHAL_E_NOT_LOCKED,
       L"SendHALControl Exception caught. Error = 0xE0010001, Description: Unknown error 0xE0010001", L""},
      {"busy", true, {ZELHAL_RESULT_BUSY, L""}, true, ZELHAL_RESULT_BUSY, L"", L""},
      {"orphaned output", true, {S_OK, L"<Lost/>"}, false, S_OK, L"SendHALControl losing orphaned XML output: <Lost/>", L""},
      {"output asked for", true, {S_OK, L"<Kept/>"}, true, S_OK, L"", L"<Kept/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeModule();
    if (!c.bound) m_module->setModule_Instance(nullptr);
    // Attached after the unbinding, so whatever that logs is not recorded, and detached at the end
    // of each round before the next module is made.
    ModuleLog log(*m_module);
    m_hal->answers[99] = c.answer;
    BSTR out = nullptr;
    // Passing null for the output leaves the HAL's text without a receiver; it must then be
    // logged, and the call still returns S_OK.
    EXPECT_EQ(m_module->SendHALControl(99, nullptr, c.askOutput ? &out : nullptr, nullptr, nullptr), c.result);
    EXPECT_EQ(out ? std::wstring(out) : std::wstring(), c.output);
    // The caller owns the returned string. SysFreeString accepts null, so cases without output
    // need no test.
    SysFreeString(out);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Has(c.logged)) << "not logged: " << std::string(c.logged.begin(), c.logged.end());
    }
    EXPECT_TRUE(log.Has(L"SendHALControl Entered.", true));
  }
}

TEST_F(UtilitiesTest, TracesAndWarningsOfTheModule) {
  MakeModule();
  ModuleLog log(*m_module);
  m_module->setNotAsking(2);
  QLabel* link = m_module->DocForm()->m_lnkScnrDocHelp;
  // A Qt signal is an ordinary public function, so the test can raise it with a link text that no
  // handler knows.
  emit link->linkActivated("somewhere_else");
  for (const wchar_t* expected : {L"zelfwupdater::setNotAsking Entered.", L"zelfwupdater::setNotAsking: Value: 2",
                                  L"slotOnLinkActivated: link = somewhere_else",
                                  L"There is no handler implemented for the link \"somewhere_else\"."})
    EXPECT_TRUE(log.Has(expected)) << std::string(expected, expected + wcslen(expected));
}

// Two blanks stand for each digit the box has fewer than the reference: 4320 against 60 is four
// digits against two, so four blanks. A box with as many digits or more gets no prefix.
TEST_F(UtilitiesTest, SpinBoxPrefixForMissingDigits) {
  const struct {
    int referenceMaximum, boxMaximum;
    const char* prefix;
  } cases[] = {{4320, 60, "    "}, {60, 60, ""}, {60, 4320, ""}, {999, 99, "  "}, {2000000000, 1, "                  "}};
  MakeModule();
  for (const auto& c : cases) {
    QSpinBox reference, box;
    reference.setMaximum(c.referenceMaximum);
    box.setMaximum(c.boxMaximum);
    m_module->AlignSpinBoxPrefix(&reference, &box);
    EXPECT_EQ(box.prefix(), c.prefix) << c.referenceMaximum << " " << c.boxMaximum;
  }
  // Null boxes must be tolerated; the test passes here simply by returning.
  m_module->AlignSpinBoxPrefix(nullptr, nullptr);
}

TEST_F(UtilitiesTest, SetModuleInstanceHoldsOneReferenceAndRefreshes) {
  MakeModule();
  // Baseline taken while the module holds its reference. Later counts are compared with it, so the
  // fixture's own references do not matter.
  ULONG held = m_hal->References();
  size_t reads = m_hal->Controls(ZELHAL_CC_INFO).size();
  EXPECT_EQ(reads, 1u);
  // The pointer already held: nothing changes but both panels are read again.
  m_module->setModule_Instance(m_hal);
  EXPECT_EQ(m_hal->References(), held);
  EXPECT_EQ(m_hal->Controls(ZELHAL_CC_INFO).size(), 2u);
  EXPECT_EQ(m_hal->Controls(ZELHAL_CC_GET_SUPPORTED).size(), 4u);
  // A new HAL: the old one is released.
  FakeHal* other = new FakeHal;
  m_module->setModule_Instance(other);
  // Exactly one less than before, which shows that the module held a single reference even after
  // being given the same pointer twice.
  EXPECT_EQ(m_hal->References(), held - 1);
  EXPECT_EQ(m_module->HAL(), static_cast<IZELHAL*>(other));
  // An object that is no HAL leaves the module without one, silently.
  NotAHal* stranger = new NotAHal;
  m_module->setModule_Instance(stranger);
  EXPECT_EQ(m_module->HAL(), nullptr);
  stranger->Release();
  m_module->setModule_Instance(other);
  // Passing null must also drop a HAL that is bound, so one is bound again first.
  m_module->setModule_Instance(nullptr);
  EXPECT_EQ(m_module->HAL(), nullptr);
  other->Release();
  // Without a HAL the click handler must report the lost connection in one box instead of calling
  // through a null pointer.
  std::vector<SeenBox> boxes = AnswerBoxes([&] { m_module->on_m_btnScnrCfgRollerCtReset_clicked(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, L"Error Occurred");
  EXPECT_EQ(boxes[0].text, L"No connection with device");
  EXPECT_TRUE(boxes[0].critical);
}

}  // namespace
}  // namespace lmn45::cfgui::testing
