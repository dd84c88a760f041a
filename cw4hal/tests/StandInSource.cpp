#include "cw4hal/tests/StandInSource.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/module/Module.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbDevice.h"

namespace cw4test {
namespace {

// A name that isn't exported leaves *out null and records a non-fatal failure, so the constructor
// goes on and one run reports every absent export.
template <class F>
void Find(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(GetProcAddress(module, name));
  if (!*out) ADD_FAILURE() << "LMN45.ds lacks " << name;
}

class Scanner final : public lmn45::platform::usb::IUsbDevice {
 public:
  explicit Scanner(const wchar_t* serial) : m_identity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, serial} {}
  lmn45::platform::usb::UsbDeviceIdentity Identity() const override { return m_identity; }
  bool IsPresent() const override { return true; }
  DWORD Open(std::unique_ptr<lmn45::platform::usb::IUsbChannel>&) override { return ERROR_ACCESS_DENIED; }

 private:
  lmn45::platform::usb::UsbDeviceIdentity m_identity;
};

}  // namespace

StandInSource::StandInSource() {
  m_module = LoadLibraryW(kSourcePath);
  if (!m_module) {
    ADD_FAILURE() << "the staged LMN45.ds does not load";
    return;
  }
  Find(m_module, "LMN45DS_Reset", &Reset);
  Find(m_module, "LMN45DS_SetResult", &SetResult);
  Find(m_module, "LMN45DS_SetThrow", &SetThrow);
  Find(m_module, "LMN45DS_SetSupportedGroups", &SetSupportedGroups);
  Find(m_module, "LMN45DS_SetCap", &SetCap);
  Find(m_module, "LMN45DS_RefuseSet", &RefuseSet);
  Find(m_module, "LMN45DS_SetAnswer", &SetAnswer);
  Find(m_module, "LMN45DS_Announce", &Announce);
  Find(m_module, "LMN45DS_TranscriptSize", &TranscriptSize);
  Find(m_module, "LMN45DS_TranscriptEntry", &TranscriptEntry);
  Find(m_module, "LMN45DS_LastSet", &LastSet);
  Find(m_module, "LMN45DS_IsOpen", &IsOpen);
  Find(m_module, "LMN45DS_SettingCount", &SettingCount);
  Find(m_module, "LMN45DS_Setting", &Setting);
  Find(m_module, "LMN45DS_Recorded", &Recorded);
  Find(m_module, "LMN45DS_SetLayout", &SetLayout);
  Find(m_module, "LMN45DS_SetInputs", &SetInputs);
  Find(m_module, "LMN45DS_SetJob", &SetJob);
  Find(m_module, "LMN45DS_SetImageFailure", &SetImageFailure);
  Find(m_module, "LMN45DS_SetJpeg", &SetJpeg);
  Find(m_module, "LMN45DS_SetExtendedInfo", &SetExtendedInfo);
  Find(m_module, "LMN45DS_SetOverReport", &SetOverReport);
  if (Reset) Reset();
}

StandInSource::~StandInSource() {
  // Reset is code inside the module, so it has to run before FreeLibrary. m_root is destroyed only
  // after this body, when this reference to the module is gone.
  if (Reset) Reset();
  if (m_module) FreeLibrary(m_module);
}

int StandInSource::Calls(TW_UINT16 dat, TW_UINT16 msg) const {
  int calls = 0;
  for (TW_UINT32 i = 0; i < TranscriptSize(); ++i) {
    TwainSourceTriplet t = TranscriptEntry(i);
    // The data group is not compared, so calls with equal dat and msg count together whatever
    // their group.
    if (t.dat == dat && t.msg == msg) ++calls;
  }
  return calls;
}

std::vector<BYTE> StandInSource::LastSetBytes(TW_UINT16 cap, TW_UINT16* conType) const {
  std::vector<BYTE> bytes(512);
  TW_UINT32 length = LastSet(cap, conType, bytes.data(), static_cast<TW_UINT32>(bytes.size()));
  // The reported length may exceed the buffer: 12 gives 12 bytes, 600 gives the first 512.
  bytes.resize(length < bytes.size() ? length : bytes.size());
  return bytes;
}

std::shared_ptr<void> PlugScanner(const wchar_t* serial) {
  return lmn45::platform::usb::PlugInProcessDevice(std::make_shared<Scanner>(serial));
}

}  // namespace cw4test
