/*
 * Drives one scanner through the driver's Control and Read functions. Each control operation goes
 * through Call, which passes the device handle, takes over the returned strings and turns the
 * result document into a DriverResult; Read does the same for image blocks. The handle that Open
 * stores is passed to the later calls, so Open comes before Lock, the settings calls and Read. The
 * lock flag and the handle also tell the destructor what is left to undo.
 */
#include "tools/scan/DriverClient.h"

#include <cstring>

#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Utf.h"
#include "platform/module/Module.h"

namespace lmn45::tools {
namespace {

// Takes ownership of the string: copies it, frees it and nulls the caller's pointer. The length
// comes from SysStringLen, so embedded nulls survive; a null BSTR gives an empty string.
std::wstring TakeBstr(BSTR& text) {
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

// Plain text search, not XML parsing. For "<ErrorCode>5</ErrorCode>" the value starts at 11 and
// the closing tag at 12, so "5" is returned and next becomes 24. When either mark is missing, next
// is not written, which ParseDeviceList relies on.
std::wstring Between(const std::wstring& text, const std::wstring& open, const std::wstring& close, size_t from,
                     size_t* next = nullptr) {
  const size_t start = text.find(open, from);
  if (start == std::wstring::npos) return {};
  const size_t end = text.find(close, start + open.size());
  if (end == std::wstring::npos) return {};
  if (next != nullptr) *next = end + close.size();
  return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

bool ParseResultDocument(const std::wstring& document, DWORD& code, std::wstring& description) {
  const std::wstring number = Between(document, L"<ErrorCode>", L"</ErrorCode>", 0);
  // Digits only and at most ten of them, so stoull can neither throw nor overflow. Ten digits can
  // still exceed 32 bits, such as 9999999999, which the next check rejects.
  if (number.empty() || number.find_first_not_of(L"0123456789") != std::wstring::npos || number.size() > 10)
    return false;
  const unsigned long long value = std::stoull(number);
  if (value > 0xFFFFFFFFull) return false;
  code = static_cast<DWORD>(value);
  description = Between(document, L"<Description>", L"</Description>", 0);
  return true;
}

std::vector<std::wstring> ParseDeviceList(const std::wstring& document) {
  std::vector<std::wstring> paths;
  size_t at = 0;
  for (;;) {
    size_t next = 0;
    std::wstring path = Between(document, L"<![CDATA[", L"]]>", at, &next);
    // Tests next rather than path: an empty CDATA section also gives an empty path, but must not
    // end the search.
    if (next == 0) break;
    if (!path.empty()) paths.push_back(path);
    at = next;
  }
  return paths;
}

DriverClient::DriverClient(LLDControlFunction control, LLDReadFunction read) : m_control(control), m_read(read) {}

std::unique_ptr<DriverClient> DriverClient::Load(const std::wstring& modulePath, std::string& error) {
  HMODULE module = LoadLibraryW(modulePath.c_str());
  if (module == nullptr) {
    error = "cannot load " + platform::ToUtf8(modulePath) + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  auto control = reinterpret_cast<LLDControlFunction>(GetProcAddress(module, "Control"));
  auto read = reinterpret_cast<LLDReadFunction>(GetProcAddress(module, "Read"));
  if (control == nullptr || read == nullptr) {
    error = "the driver " + platform::ToUtf8(modulePath) + " has no " + (control == nullptr ? "Control" : "Read") +
            " export";
    // No client owns the module yet, so it is released here.
    FreeLibrary(module);
    return nullptr;
  }
  auto client = std::make_unique<DriverClient>(control, read);
  client->m_module = module;
  return client;
}

DriverClient::~DriverClient() {
  // The order matters: Unlock needs the handle that Close clears, and both call into the module,
  // which must stay loaded until they are done.
  if (m_locked) Unlock();
  if (m_device != nullptr) Close();
  if (m_module != nullptr) FreeLibrary(m_module);
}

DriverResult DriverClient::Call(DWORD code, const wchar_t* in, bool wantOut, BYTE* pIn, size_t sizeIn, BYTE* pOut,
                                size_t* sizeOut, bool withDevice) {
  DriverResult r;
  BSTR out = nullptr;
  BSTR result = nullptr;
  r.ok = m_control(withDevice ? m_device : nullptr, code, in, wantOut ? &out : nullptr, pIn, sizeIn, pOut, sizeOut,
                   &result) != FALSE;
  r.out = TakeBstr(out);
  const std::wstring document = TakeBstr(result);
  // The document's code is used even when the call succeeded. Without a readable document, success
  // gives code 0 and failure LLD_ERR_UNEXPECTED.
  if (!ParseResultDocument(document, r.code, r.description)) {
    r.code = r.ok ? DWORD(0) : DWORD(LLD_ERR_UNEXPECTED);
    r.description = r.ok ? L"" : L"The driver returned no result document.";
  }
  return r;
}

DriverResult DriverClient::GetScanners(std::vector<std::wstring>& paths) {
  DriverResult r = Call(ZELLLD_CC_GET_SCANNERS, nullptr, true, nullptr, 0, nullptr, nullptr, false);
  paths = r.ok ? ParseDeviceList(r.out) : std::vector<std::wstring>();
  return r;
}

// The handle comes back as bytes in the output buffer. It is stored only if the call succeeded and
// the size is still eight; otherwise m_device keeps its value.
DriverResult DriverClient::Open(const std::wstring& devicePath) {
  BYTE handle[8] = {};
  size_t size = sizeof handle;
  DriverResult r = Call(ZELLLD_CC_OPEN, devicePath.c_str(), false, nullptr, 0, handle, &size, false);
  if (r.ok && size == sizeof handle) std::memcpy(&m_device, handle, sizeof m_device);
  return r;
}

DriverResult DriverClient::Lock(DWORD timeoutMs) {
  DriverResult r = Call(ZELLLD_CC_LOCK, nullptr, false, reinterpret_cast<BYTE*>(&timeoutMs), sizeof timeoutMs);
  // A failed second Lock does not forget a lock already held.
  m_locked = m_locked || r.ok;
  return r;
}

DriverResult DriverClient::Unlock() {
  DriverResult r = Call(ZELLLD_CC_UNLOCK, nullptr, false);
  // Cleared even when the driver refuses, so the destructor does not try again.
  m_locked = false;
  return r;
}

DriverResult DriverClient::Close() {
  DriverResult r = Call(ZELLLD_CC_CLOSE, nullptr, false);
  // The handle is dropped whatever the driver answered, and the lock flag goes with it.
  m_device = nullptr;
  m_locked = false;
  return r;
}

DriverResult DriverClient::GetCurrent() { return Call(ZELLLD_CC_GET_CURRENT, nullptr, true); }

DriverResult DriverClient::GetSupported() { return Call(ZELLLD_CC_GET_SUPPORTED, nullptr, true); }

DriverResult DriverClient::SetCurrent(const std::wstring& settings) {
  return Call(ZELLLD_CC_SET_CURRENT, settings.c_str(), false);
}

DriverResult DriverClient::Cancel() { return Call(ZELLLD_CC_CANCEL_OPERATION, nullptr, false); }

ReadBlock DriverClient::Read(BYTE* buffer, size_t capacity) {
  ReadBlock block;
  // Carries the capacity in and the number of bytes written out.
  size_t size = capacity;
  BSTR meta = nullptr;
  DWORD boundary = 0;
  block.result.ok = m_read(m_device, buffer, &size, &meta, &boundary) != FALSE;
  const std::wstring text = TakeBstr(meta);
  block.boundary = boundary;
  if (block.result.ok) {
    // Capped at the capacity, so a caller that trusts size stays within its buffer. A failed read
    // leaves size at 0.
    block.size = size <= capacity ? size : capacity;
    block.result.out = text;
  } else if (!ParseResultDocument(text, block.result.code, block.result.description)) {
    block.result.code = LLD_ERR_UNEXPECTED;
    block.result.description = L"The driver returned no result document.";
  }
  return block;
}

}  // namespace lmn45::tools
