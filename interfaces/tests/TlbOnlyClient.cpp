// A client of the HAL service that carries no interface binding: it knows IZELHAL only from its
// declaration, so COM marshals its calls from the registered type library alone, as it does
// for a scanning application.
//   tlbonlyclient <service CLSID> <raster buffer name> <metadata buffer name>
// It creates the service's object, binds and locks it, calls Control with each kind of
// argument, reads a page into the raster buffer and unlocks, printing one line per step:
// "<step> <result as 0x%08X>[ what came back]". It stops after a failed creation.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "interfaces/IZELHAL.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"

namespace {

VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

VARIANT Number(VARTYPE vt, ULONG value) {
  VARIANT v = Empty();
  v.vt = vt;
  v.ulVal = value;
  return v;
}

VARIANT ByteArray(ULONG count) {
  VARIANT v = Empty();
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, count);
  for (ULONG i = 0; i < count; ++i) static_cast<BYTE*>(v.parray->pvData)[i] = static_cast<BYTE>(i + 1);
  return v;
}

void Report(const char* step, HRESULT hr, const std::string& detail = {}) {
  std::printf("%s 0x%08X%s%s\n", step, static_cast<unsigned>(hr), detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

// One Control call: the VARIANTs are the caller's and cleared here; *xml takes the XML out.
HRESULT Control(IZELHAL* hal, LONG code, const std::wstring* in, VARIANT bufIn, VARIANT* bufOut, std::wstring* xml) {
  BSTR text = in ? SysAllocStringLen(in->data(), static_cast<UINT>(in->size())) : nullptr;
  BSTR out = nullptr;
  VARIANT localOut = Empty();
  HRESULT hr = hal->raw_Control(code, text, &out, &bufIn, bufOut ? bufOut : &localOut);
  if (xml) *xml = out ? std::wstring(out, SysStringLen(out)) : std::wstring();
  SysFreeString(text);
  SysFreeString(out);
  VariantClear(&bufIn);
  VariantClear(&localOut);
  return hr;
}

// The name of an XML document's root element.
std::string RootName(const std::wstring& xml) {
  size_t at = 0;
  while ((at = xml.find(L'<', at)) != std::wstring::npos && at + 1 < xml.size() && (xml[at + 1] == L'?' || xml[at + 1] == L'!'))
    ++at;
  if (at == std::wstring::npos) return {};
  size_t end = xml.find_first_of(L" />\r\n\t", at + 1);
  return lmn45::platform::ToUtf8(xml.substr(at + 1, end == std::wstring::npos ? std::wstring::npos : end - at - 1));
}

void Run(IZELHAL* hal, const std::wstring& raster, const std::wstring& meta) {
  const auto pid = static_cast<ULONG>(getpid());
  std::wstring xml;
  Report("process", Control(hal, 35, nullptr, Number(VT_UI4, pid), nullptr, nullptr));
  Report("open", Control(hal, 14, nullptr, Empty(), nullptr, nullptr));
  LONG status = -1;
  HRESULT hr = hal->raw_LockScanner(static_cast<LONG>(pid), &status, 5000);
  Report("lock", hr, "status=" + std::to_string(status));
  // VT_EMPTY both ways, the XML out.
  hr = Control(hal, 4, nullptr, Empty(), nullptr, &xml);
  Report("empty", hr, "root=" + RootName(xml));
  // The process id as VT_I4 is refused by type, as VT_UI4 taken.
  Report("i4", Control(hal, 33, nullptr, Number(VT_I4, pid), nullptr, nullptr));
  Report("ui4", Control(hal, 33, nullptr, Number(VT_UI4, pid), nullptr, nullptr));
  Report("enable", Control(hal, 34, nullptr, Number(VT_UI4, pid), nullptr, nullptr));
  // A long string out and the same back in.
  std::wstring current;
  hr = Control(hal, 7, nullptr, Empty(), nullptr, &current);
  Report("current", hr, "root=" + RootName(current) + " length=" + std::to_string(current.size()));
  Report("bstr", Control(hal, 8, &current, Empty(), nullptr, nullptr));
  // A byte array in reaches the driver (which does not write to this LCD); a number does not.
  Report("bytes", Control(hal, 29, nullptr, ByteArray(3), nullptr, nullptr));
  Report("not bytes", Control(hal, 29, nullptr, Number(VT_UI4, 1), nullptr, nullptr));
  // A byte array out: the pass-through's buffer of 16 bytes comes back.
  const std::wstring header = L"0x00000001 0x00000028 0x00000010 ";
  VARIANT out = Empty();
  hr = Control(hal, 30, &header, ByteArray(1), &out, nullptr);
  Report("array out", hr,
         "vt=" + std::to_string(out.vt) +
             " count=" + std::to_string(out.vt == (VT_ARRAY | VT_UI1) ? out.parray->rgsabound[0].cElements : 0));
  VariantClear(&out);
  // A null out pointer travels as null.
  VARIANT in = Empty(), bufOut = Empty();
  Report("null out", hal->raw_Control(4, nullptr, nullptr, &in, &bufOut));
  BSTR rasterName = SysAllocString(raster.c_str());
  BSTR metaName = SysAllocString(meta.c_str());
  Report("read", hal->raw_Read(rasterName, metaName, 3));
  SysFreeString(rasterName);
  SysFreeString(metaName);
  status = -1;
  hr = hal->raw_UnlockScanner(&status);
  Report("unlock", hr, "status=" + std::to_string(status));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tlbonlyclient <clsid> <raster buffer> <metadata buffer>\n");
    return 2;
  }
  CLSID clsid{};
  if (FAILED(CLSIDFromString(lmn45::platform::FromUtf8(argv[1]).c_str(), &clsid))) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  IZELHAL* hal = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZELHAL, reinterpret_cast<void**>(&hal));
  Report("create", hr);
  if (SUCCEEDED(hr)) {
    Run(hal, lmn45::platform::FromUtf8(argv[2]), lmn45::platform::FromUtf8(argv[3]));
    hal->Release();
  }
  CoUninitialize();
  return 0;
}
