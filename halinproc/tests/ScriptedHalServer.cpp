// halinproctestserver [-Embedding]: the local server of the scripted service class
// (ScriptedHal.h). It ends when its last object is released, or when its starter has ended.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>
#include <map>
#include <mutex>
#include <string>

#include "halinproc/tests/ScriptedHal.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/testing/WatchParent.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"
#include "servers/InprocClassFactory.h"
#include "servers/rastermm/RasterMM.h"

namespace {

using namespace lmn45::com;
using namespace lmn45::halinproc::testing;

// Answers HAL calls with scripted results and keeps a text record of them, so that a test in
// another process can set the answers and read back what was asked. Calls on any object reach the
// same record and answer table, both guarded by one mutex, so an answer set through one object
// also holds for later ones. raw_Control carries the HAL's own codes and the two test codes, while
// raw_Read also fills the buffers its caller names. main registers the factory and pumps messages
// until no object is left.
std::atomic<int> g_live{0};
// Set in main before the class is registered, so the last object's destructor has a thread to post
// to, whichever thread releases it.
std::atomic<DWORD> g_mainThread{0};
std::mutex g_guard;
std::wstring g_record;
// An answer stays until the same key is set again. Control codes are looked up by their low byte,
// at most 0xFF, so they cannot meet the keys from 0x100 on.
std::map<unsigned, HRESULT> g_answers;

void Record(const std::wstring& line) {
  std::lock_guard<std::mutex> guard(g_guard);
  g_record += line + L"\n";
}

// Leaves *answer untouched when the key has no entry. Callers therefore preset their default, and
// those for lock, unlock and read can ignore the return value.
bool Scripted(unsigned key, HRESULT* answer) {
  std::lock_guard<std::mutex> guard(g_guard);
  auto it = g_answers.find(key);
  if (it == g_answers.end()) return false;
  *answer = it->second;
  return true;
}

// The length comes from the BSTR itself, so text after an embedded null is kept.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(L"(null)"); }

std::wstring Hex(unsigned value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08X", value);
  return text;
}

class ScriptedHal final : public RefCounted<DescribedDispatch<IZELHAL>> {
 public:
  ScriptedHal() { ++g_live; }
  // The last object suspends the class before it posts WM_QUIT, so that no new activation comes in
  // while the message loop is ending.
  ~ScriptedHal() override {
    if (--g_live == 0) {
      CoSuspendClassObjects();
      PostThreadMessageW(g_mainThread.load(), WM_QUIT, 0, 0);
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IZELHAL*>(this), riid, ppv, {IID_IDispatch, IID_IZELHAL});
  }

  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
    Record(L"Lock " + std::to_wstring(lPID) + L" " + std::to_wstring(dwTimeout));
    if (lpStatus) *lpStatus = 0;
    HRESULT answer = S_OK;
    Scripted(kKeyLock, &answer);
    return answer;
  }

  HRESULT raw_UnlockScanner(LONG* lpStatus) override {
    Record(L"Unlock");
    if (lpStatus) *lpStatus = 0;
    HRESULT answer = S_OK;
    Scripted(kKeyUnlock, &answer);
    return answer;
  }

  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    // The three output and buffer pointers must be there even for the test codes; only strXMLIn
    // may be null, and it is then recorded as "(null)".
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) return E_FAIL;
    if (lCC == kFetchRecord) {
      // Copying and emptying happen under one lock, so a line added by a concurrent call lands
      // either in this record or in the next. The fetch itself is not recorded.
      std::lock_guard<std::mutex> guard(g_guard);
      *pstrXMLOut = SysAllocString(g_record.c_str());
      g_record.clear();
      return S_OK;
    }
    if (lCC == kScriptAnswer) {
      unsigned key = 0, answer = 0;
      // Both numbers are read as unsigned, so a failure code keeps its top bit through the cast:
      // "23 80004005" makes code 35 answer E_FAIL.
      if (!strXMLIn || swscanf(strXMLIn, L"%x %x", &key, &answer) != 2) return E_INVALIDARG;
      std::lock_guard<std::mutex> guard(g_guard);
      g_answers[key] = static_cast<HRESULT>(answer);
      return S_OK;
    }
    Record(L"Control " + Hex(static_cast<unsigned>(lCC)) + L" " + Text(strXMLIn));
    unsigned code = static_cast<unsigned>(lCC) & 0xFFu;
    HRESULT answer = S_OK;
    // A scripted answer for code 35 replaces the process id check below. Codes with the top bit
    // set skip the table: 0x80000006 has low byte 6 but still gets E_NOTIMPL.
    if ((static_cast<unsigned>(lCC) & 0x80000000u) == 0 && Scripted(code, &answer)) return answer;
    if (static_cast<unsigned>(lCC) & 0x80000000u) return E_NOTIMPL;
    if (code == 35) {
      CallerIdentity caller;
      if (FAILED(GetCallerIdentity(&caller))) return E_UNEXPECTED;
      return pvBufIn->vt == VT_UI4 && pvBufIn->ulVal == caller.processId ? S_OK : E_ACCESSDENIED;
    }
    return code >= 1 && code <= 38 ? S_OK : E_NOTIMPL;
  }

  HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override {
    Record(L"Read " + Text(strMMRasterName) + L" " + Text(strMMMetaData) + L" " + std::to_wstring(lSessionBoundary));
    HRESULT answer = S_OK;
    // The scripted answer only decides the return value; the buffers are written even when it is a
    // failure.
    Scripted(kKeyRead, &answer);
    // A name that names no buffer gets nothing written (the tests then look at the record only).
    WriteRaster(strMMRasterName);
    if (strMMMetaData && std::wstring(strMMMetaData) != L"None") WriteMeta(strMMMetaData);
    return answer;
  }

 private:
  // The first block of the raster buffer: kRasterBytes bytes 0, 1, 2 ... filled.
  static HRESULT WriteRaster(BSTR name) {
    IVBufferPtr buffer;
    IRasterBlocksPtr blocks;
    HRESULT hr = buffer.CreateInstance(CLSID_VBuffer);
    if (SUCCEEDED(hr)) hr = buffer->raw_Open(name);
    if (SUCCEEDED(hr)) hr = blocks.CreateInstance(CLSID_RasterBlocks);
    if (SUCCEEDED(hr)) hr = blocks->raw_AttachBuffer(buffer.GetInterfacePtr());
    if (SUCCEEDED(hr)) hr = blocks->raw_FirstBlock();
    BYTE* data = nullptr;
    // Tests for S_OK itself: with any other success code from raw_FirstBlock nothing is mapped,
    // data stays null and the result is E_FAIL.
    if (hr == S_OK) hr = blocks->raw_MapBlock(0, kRasterBytes, &data);
    if (FAILED(hr) || !data) return FAILED(hr) ? hr : E_FAIL;
    for (ULONG i = 0; i < kRasterBytes; ++i) data[i] = static_cast<BYTE>(i);
    blocks->raw_UnmapBlock(data);
    return blocks->raw_SetFilled(kRasterBytes);
  }

  // A Meta block: the text "<Operation n="K" t="..."/>" (K counts the reads that wrote one; t
  // holds a character beyond the basic plane; with kMetaEmbeddedNull a null and more text
  // follow), the scripted side code and data size (first half 0xAA, second half 0xBB), as the
  // mode says.
  static HRESULT WriteMeta(BSTR name) {
    // Side code and data size travel through the answer table as plain numbers, hence their
    // HRESULT type.
    HRESULT mode = kMetaWrite, side = 2, dataSize = 0;
    Scripted(kKeyMetaMode, &mode);
    Scripted(kKeyMetaSide, &side);
    Scripted(kKeyMetaData, &dataSize);
    if (mode == kMetaNone) return S_OK;
    static int written = 0;
    std::wstring text = L"<Operation n=\"" + std::to_wstring(++written) + L"\" t=\"\u00E9\U0001F600\"/>";
    if (mode == kMetaEmbeddedNull) text += std::wstring(1, L'\0') + L"<After/>";
    std::vector<uint8_t> xml = lmn45::platform::ToUtf16LE(text);
    // The two zero bytes are the UTF-16 terminator and count in the length field.
    xml.push_back(0);
    xml.push_back(0);
    // Text offset, text length, data offset, data length, side code. With 54 bytes of text and 10
    // of data: 40, 54, 94, 10 and the side.
    ULONGLONG fields[5] = {40, xml.size(), 40 + xml.size(), static_cast<ULONGLONG>(dataSize),
                           static_cast<ULONGLONG>(side)};
    // The three bad modes falsify the header only; the mapping below still uses the true sizes.
    // With 10 bytes of data the wrapping offset, 2^64 - 9, gives an end of 1.
    if (mode == kMetaTextTooLong) fields[1] = 0x200000;
    if (mode == kMetaDataTooLong) fields[3] = 0x200000;
    if (mode == kMetaDataOffsetWraps) fields[2] = ~0ull - 8;
    IVBufferPtr buffer;
    HRESULT hr = buffer.CreateInstance(CLSID_VBuffer);
    if (SUCCEEDED(hr)) hr = buffer->raw_Open(name);
    BYTE* data = nullptr;
    ULONGLONG total = 40 + xml.size() + static_cast<ULONGLONG>(dataSize);
    if (SUCCEEDED(hr)) hr = buffer->raw_Map(0, total, &data);
    if (FAILED(hr)) return hr;
    // Writes each field as eight bytes, lowest first, which fills the 40 bytes before the text.
    for (int f = 0; f < 5; ++f)
      for (int b = 0; b < 8; ++b) data[f * 8 + b] = static_cast<BYTE>(fields[f] >> (8 * b));
    std::memcpy(data + 40, xml.data(), xml.size());
    // An odd size gives the second half the extra byte: 5 bytes become two 0xAA and three 0xBB.
    for (HRESULT i = 0; i < dataSize; ++i) data[40 + xml.size() + i] = i < dataSize / 2 ? 0xAA : 0xBB;
    return buffer->raw_Unmap(data);
  }
};

}  // namespace

int main() {
  lmn45::zel::testing::WatchParent();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_mainThread = GetCurrentThreadId();
  MSG msg;
  // Makes the thread's message queue exist before a client can get an object; without one the
  // posted WM_QUIT would be lost.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  static lmn45::outside::InprocClassFactory<ScriptedHal> factory;
  DWORD cookie = 0;
  // Multiple use lets this one process serve all activations, which the shared record and answers
  // depend on.
  if (FAILED(CoRegisterClassObject(kScriptedHalClass, &factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
      FAILED(CoResumeClassObjects()))
    return 1;
  // WM_QUIT ends the inner loop, but the count is read again: if an object was made in the
  // meantime, pumping goes on until its release posts the next WM_QUIT.
  for (;;) {
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    if (g_live.load() == 0) break;
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
