// The update thread: writes the firmware through a HAL object of its own, in its own COM
// apartment, and hands back only its exit code and the dialog's error text.
#include "fwupdate/HALWrapper.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/com/Com.h"

namespace {

// The text of the result document's Description, when the text holds one.
bool DescriptionOf(const std::wstring& text, std::wstring& description) {
  static const std::wstring open = L"<Description>", close = L"</Description>";
  size_t start = text.find(open);
  if (start == std::wstring::npos) return false;
  start += open.size();
  size_t end = text.find(close, start);
  if (end == std::wstring::npos) return false;
  description = text.substr(start, end - start);
  return true;
}

}  // namespace

DWORD UpdateThreadProc(LPVOID parameter) {
  zelfwupdater* dialog = static_cast<zelfwupdater*>(parameter);
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = -1;
  {
    CHALWrapper wrapper;
    if (wrapper.Initialize(dialog->m_pWrapper->SymbolicName())) {
      result = wrapper.UpdateFW();
      std::wstring description;
      if (result != 0 && DescriptionOf(wrapper.ErrorText(), description))
        dialog->m_strErrorText = QString::fromStdWString(description);
      wrapper.UnInitialize();
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<DWORD>(result);
}
