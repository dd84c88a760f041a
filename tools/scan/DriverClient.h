// The driver's two exports as lmn45scan calls them: the driver loaded by its Windows path, one
// device opened, each call's result document read back into a code and the driver's own text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interfaces/LLDExports.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

namespace lmn45::tools {

// The answer of one call: the BOOL, the code and text of the result document, and pstrOut.
struct DriverResult {
  bool ok = false;
  DWORD code = 0;
  std::wstring description;
  std::wstring out;
};

// One Read block: the bytes written, the boundary and the metadata document (on success).
struct ReadBlock {
  DriverResult result;
  size_t size = 0;
  DWORD boundary = 0;
};

// Code and text of a result document; false when the text is not one.
bool ParseResultDocument(const std::wstring& document, DWORD& code, std::wstring& description);
// The device paths of a DeviceList document, in their order.
std::vector<std::wstring> ParseDeviceList(const std::wstring& document);

class DriverClient {
 public:
  // Over exports that the caller found; nothing is unloaded.
  DriverClient(LLDControlFunction control, LLDReadFunction read);
  // Loads the driver with LoadLibraryW and finds Control and Read; null with `error` set.
  static std::unique_ptr<DriverClient> Load(const std::wstring& modulePath, std::string& error);
  // Unlocks and closes a device that is still open, then unloads a driver that Load loaded.
  ~DriverClient();
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;

  DriverResult GetScanners(std::vector<std::wstring>& paths);
  DriverResult Open(const std::wstring& devicePath);
  DriverResult Lock(DWORD timeoutMs);
  DriverResult Unlock();
  DriverResult Close();
  DriverResult GetCurrent();
  DriverResult GetSupported();
  DriverResult SetCurrent(const std::wstring& settings);
  DriverResult Cancel();
  // One Read into buffer of capacity bytes; the metadata (or the failure's result document
  // when it parses) in result.out.
  ReadBlock Read(BYTE* buffer, size_t capacity);

  bool IsOpen() const { return m_device != nullptr; }
  bool IsLocked() const { return m_locked; }

 private:
  DriverResult Call(DWORD code, const wchar_t* in, bool wantOut, BYTE* pIn = nullptr, size_t sizeIn = 0,
                    BYTE* pOut = nullptr, size_t* sizeOut = nullptr, bool withDevice = true);

  LLDControlFunction m_control;
  LLDReadFunction m_read;
  HMODULE m_module = nullptr;
  void* m_device = nullptr;
  bool m_locked = false;
};

}  // namespace lmn45::tools
