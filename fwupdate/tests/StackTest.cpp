// The real updater through the whole stack: zelfirmtool, started as a 32-bit process, reads the
// versions through the x86 in-process HAL, the device's HAL service and the driver from a
// simulated scanner, offers the change and, on Yes, meets the driver's refusal of the write.
// The panels' firmware button starts it the same way. The user is played by the robot plug-in
// (robot/FwRobot.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QPluginLoader>
#include <QPushButton>

#include "fwupdate/tests/FwTestSetup.h"
#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/KesModuleInterfaces.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/fs/Environment.h"
#include "platform/module/Module.h"
#include "platform/module/ProcessBits.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::fwupdate::testing {
namespace {

constexpr wchar_t kInprocX86[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45halinproc.dll";
constexpr wchar_t kPanelsX86[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cfgui.dll";

// The symbolic name of the simulated scanner with the serial, from its device key.
std::wstring SymbolicNameOf(const std::string& serial) {
  const std::wstring wanted = L"#" + lmn45::platform::FromUtf8(serial) + L"#";
  for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
    std::wstring key = std::wstring(lmn45::platform::pnp::kImageClassKeyPath) + L"\\" + device.number;
    wchar_t value[520] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SymbolicName", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
      continue;
    std::wstring name = value, upper = name;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    std::wstring wantedUpper = wanted;
    for (wchar_t& c : wantedUpper) c = static_cast<wchar_t>(std::towupper(c));
    if (upper.find(wantedUpper) != std::wstring::npos) return name;
  }
  return {};
}

// The processes of the stack are 64-bit ones: they are started while this process, which plays
// a 32-bit one, does not pass that on.
class SixtyFourBitChildren {
 public:
  SixtyFourBitChildren() { lmn45::module::DeclareProcess32Bit(false); }
  ~SixtyFourBitChildren() { lmn45::module::DeclareProcess32Bit(true); }
};

// The module the 32-bit view names for the in-process HAL class (empty when none).
std::wstring InprocServer32Of(const wchar_t* clsid) {
  std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  wchar_t value[520] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, value,
                   &size) != ERROR_SUCCESS)
    return {};
  return value;
}

// The robot plays the user of the updaters this process starts while the object lives.
class Robot {
 public:
  explicit Robot(const char* answer) : m_log(std::string(std::getenv("LMN45_ROOT")) + "/fwrobot.log") {
    std::remove(m_log.c_str());
    // A child's environment is the one Windows code of this process sees.
    SetEnvironmentVariableW(L"QT_PLUGIN_PATH", lmn45::platform::FromUtf8(FW_ROBOT_PATH).c_str());
    SetEnvironmentVariableW(L"QT_QPA_GENERIC_PLUGINS", L"fwrobot");
    SetEnvironmentVariableW(L"LMN45_FWROBOT", lmn45::platform::FromUtf8(answer).c_str());
  }
  ~Robot() {
    SetEnvironmentVariableW(L"QT_QPA_GENERIC_PLUGINS", nullptr);
    SetEnvironmentVariableW(L"LMN45_FWROBOT", nullptr);
  }
  // What it saw, one line each.
  std::vector<std::string> Seen() const {
    std::vector<std::string> lines;
    std::ifstream file(m_log);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string m_log;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Stack, TheUpdaterMeetsTheDriversRefusal) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    std::unique_ptr<lmn45::halinproc::testing::RunningStack> stack;
    {
      SixtyFourBitChildren bits;
      stack = std::make_unique<lmn45::halinproc::testing::RunningStack>();
    }
    ASSERT_TRUE(stack->Started());
    const std::string reboot = "\\n\\nPlease reboot your computer, turn your scanner off then back on again, and try again.";
    const struct {
      const char* serial;
      std::vector<std::string> options;
      DWORD exitCode;
      std::string offer;  // empty: no window at all
    } cases[] = {
        {"FWSTACK01", {}, 2,
         "offer: Version conflict. The scanner's firmware version (1.05) is newer than the version (1.02) provided with "
         "the scanner driver. Do you want to change the scanner's firmware version anyway?"},
        {"FWSTACK02", {"--revision", "1.00"}, 2,
         "offer: The scanner's firmware version is 1.00. We recommend you use version 1.02. Would you like to update the "
         "scanner to version 1.02 now?"},
        {"FWSTACK03", {"--revision", "1.02"}, 1, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.serial);
      lmn45::halinproc::testing::StackScanner scanner;
      std::string error;
      {
        SixtyFourBitChildren bits;
        ASSERT_TRUE(stack->Plug(c.serial, c.options, &scanner, &error)) << error;
      }
      EXPECT_EQ(InprocServer32Of(INPROC_CLSID_TEXT), kInprocX86) << "the installation registered the x86 copy";
      const std::wstring symbolicName = SymbolicNameOf(c.serial);
      ASSERT_FALSE(symbolicName.empty());
      Robot robot("yes");
      EXPECT_EQ(RunUpdater(L"\"" + symbolicName + L"\""), c.exitCode);
      const std::vector<std::string> seen = robot.Seen();
      if (c.offer.empty()) {
        EXPECT_TRUE(seen.empty()) << "no window: " << (seen.empty() ? "" : seen[0]);
        continue;
      }
      EXPECT_TRUE(Contains(seen, c.offer)) << (seen.size() > 1 ? seen[1] : "nothing seen");
      EXPECT_TRUE(Contains(seen, "box 3: Unknown error occured." + reboot)) << "the write was refused";
    }

    // The panel's firmware button starts the updater for its scanner and waits for it; after the
    // refused write the button can be pressed again.
    lmn45::halinproc::testing::StackScanner scanner;
    std::string error;
    {
      SixtyFourBitChildren bits;
      ASSERT_TRUE(stack->Plug("FWSTACK04", {}, &scanner, &error)) << error;
    }
    QPluginLoader loader(QString::fromStdString(lmn45::module::HostFileOf(kPanelsX86)));
    QObject* panels = loader.instance();
    ASSERT_NE(panels, nullptr) << loader.errorString().toStdString();
    IKesModuleBase* module = qobject_cast<IKesModuleBase*>(panels);
    ASSERT_NE(module, nullptr);
    QString guid = QString::fromStdWString(scanner.halClsid);
    module->setGuid(guid);
    IZELHAL* hal = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER, IID_IZELHAL,
                               reinterpret_cast<void**>(&hal)),
              S_OK);
    {
      CComBSTR binding(lmn45::halinproc::testing::BindingDocument(scanner.halClsid).c_str());
      BSTR out = nullptr;
      VARIANT in, result;
      VariantInit(&in);
      VariantInit(&result);
      ASSERT_EQ(hal->raw_Control(14, binding, &out, &in, &result), S_OK);
      SysFreeString(out);
    }
    module->setModule_Instance(hal);
    QPushButton* button = panels->findChild<QPushButton*>("m_btnUpdateFirmware");
    ASSERT_NE(button, nullptr);
    {
      Robot robot("yes");
      ASSERT_TRUE(QMetaObject::invokeMethod(panels, "on_m_btnUpdateFirmware_clicked", Qt::DirectConnection,
                                            Q_ARG(bool, false)));
      const std::vector<std::string> seen = robot.Seen();
      EXPECT_TRUE(Contains(seen, "offer: Version conflict. The scanner's firmware version (1.05) is newer"))
          << (seen.empty() ? "nothing seen" : seen[0]);
      EXPECT_TRUE(Contains(seen, "box 3: Unknown error occured."));
    }
    EXPECT_TRUE(button->isEnabled()) << "the updater failed, so the button is offered again";
    module->setModule_Instance(nullptr);
    hal->Release();
    delete panels;
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
