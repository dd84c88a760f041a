/*
 * Turns the text commands of a test client into COM calls and file-mapping work, and turns the
 * results back into text. RunControlCommand parses the words after the command, stores an HRESULT
 * and returns the text to append. What a command creates goes into process-wide maps keyed by
 * name, so that a later command can find it again; one future holds the background Read.
 * ReleaseControlObjects empties the maps at the end, after waiting for that Read. VARIANT
 * arguments go through VariantFromText on the way in and TextOfVariant on the way out.
 */
#include "halsvc/tests/ClientControl.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <map>
#include <sstream>

#include "halsvc/tests/BufferSegment.h"
#include "halsvc/tests/ScriptedDriver.h"
#include "platform/base/Handle.h"
#include "platform/base/Utf.h"
#include "platform/memory/FileMapping.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc::testing {
namespace {

std::map<std::string, HANDLE>& Mappings() {
  static std::map<std::string, HANDLE> mappings;
  return mappings;
}

// The map holds one reference to each buffer, given up when CreateBuffer replaces the entry or
// ReleaseControlObjects clears the map.
std::map<std::string, IVBuffer*>& Buffers() {
  static std::map<std::string, IVBuffer*> buffers;
  return buffers;
}

// Kept raster blocks, by the name of their buffer.
std::map<std::string, IRasterBlocks*>& BlockSets() {
  static std::map<std::string, IRasterBlocks*> blocks;
  return blocks;
}

// Valid from a readbg until readwait takes the result with get(), which empties it again.
std::future<HRESULT>& ReadInBackground() {
  static std::future<HRESULT> read;
  return read;
}

// The name comes from the blocks' own buffer: GetBuffer gives an IUnknown, which is queried for
// IVBuffer and asked for its name. That name is both the answer to the client and the key in
// BlockSets.
HRESULT CreateBlocks(ULONGLONG bytes, ULONG count, std::string* name) {
  IRasterBlocks* blocks = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER, IRasterBlocks::kIid,
                                reinterpret_cast<void**>(&blocks));
  if (FAILED(hr)) return hr;
  IUnknown* buffer = nullptr;
  if (SUCCEEDED(hr = blocks->raw_Allocate(bytes, count))) hr = blocks->raw_GetBuffer(&buffer);
  IVBufferPtr vbuffer(buffer, 0);
  if (buffer) buffer->Release();
  BSTR text = nullptr;
  // An earlier failure in hr is kept as it is; E_NOINTERFACE is for a buffer that was returned but
  // does not offer IVBuffer, or for none returned.
  if (SUCCEEDED(hr)) hr = vbuffer ? vbuffer->raw_GetName(&text) : E_NOINTERFACE;
  if (FAILED(hr)) {
    // The blocks are not in the map yet, so the reference from CoCreateInstance has to be given
    // back here.
    blocks->Release();
    return hr;
  }
  *name = lmn45::platform::ToUtf8(std::wstring(text, SysStringLen(text)));
  SysFreeString(text);
  BlockSets()[*name] = blocks;
  return S_OK;
}

// The kept buffer of the name: a vbuffer's, or the buffer of raster blocks.
IVBufferPtr KeptBuffer(const std::string& name) {
  // Vbuffers are looked up before raster blocks, so a vbuffer wins when both have the name. An
  // unknown name gives a null pointer.
  if (auto found = Buffers().find(name); found != Buffers().end()) return IVBufferPtr(found->second);
  auto found = BlockSets().find(name);
  if (found == BlockSets().end()) return nullptr;
  IUnknown* buffer = nullptr;
  if (FAILED(found->second->raw_GetBuffer(&buffer)) || !buffer) return nullptr;
  IVBufferPtr vbuffer(buffer, 0);
  buffer->Release();
  return vbuffer;
}

// The new buffer is created before the map is touched, so a failure leaves a buffer already kept
// under the name in place.
HRESULT CreateBuffer(const std::string& name, ULONGLONG bytes) {
  IVBuffer* buffer = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IVBuffer::kIid,
                                reinterpret_cast<void**>(&buffer));
  if (FAILED(hr)) return hr;
  CComBSTR text(lmn45::platform::FromUtf8(name).c_str());
  hr = buffer->raw_Create(bytes, text);
  if (FAILED(hr)) {
    buffer->Release();
    return hr;
  }
  IVBuffer*& kept = Buffers()[name];
  if (kept) kept->Release();
  kept = buffer;
  return S_OK;
}

// Two hex digits make one element: "0aff" gives the bytes 0x0A and 0xFF, and an empty text gives
// an array of no elements. *v is written on success only, so after a refusal it keeps the state
// the caller gave it.
bool ByteArray(const std::string& hex, LONG lowerBound, VARIANT* v) {
  if (hex.size() % 2 != 0) return false;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(hex.size() / 2));
  if (!array) return false;
  for (size_t i = 0; i < hex.size() / 2; ++i)
    static_cast<BYTE*>(array->pvData)[i] = static_cast<BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = array;
  return true;
}

}  // namespace

bool VariantFromText(const std::string& text, VARIANT* v) {
  // Comes before the first return, so that the caller may pass *v to VariantClear even after
  // false.
  VariantInit(v);
  if (text == "empty") return true;
  // The split is at the first colon, so "bstr:a:b" carries the text "a:b".
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = text.substr(0, colon), value = text.substr(colon + 1);
  if (kind == "bytes") return ByteArray(value, 0, v);
  if (kind == "lb1") return ByteArray(value, 1, v);
  if (kind == "bstr") {
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocString(lmn45::platform::FromUtf8(value).c_str());
    return v->bstrVal != nullptr;
  }
  // Base 0 lets the prefix choose: "0x10" is 16 and "16" is 16, while a leading 0 alone means
  // octal.
  unsigned long long number = value == "self" ? static_cast<unsigned long long>(getpid()) : std::stoull(value, nullptr, 0);
  if (kind == "ui4") {
    v->vt = VT_UI4;
    v->ulVal = static_cast<ULONG>(number);
  } else if (kind == "i4") {
    v->vt = VT_I4;
    v->lVal = static_cast<LONG>(number);
  } else if (kind == "i8") {
    v->vt = VT_I8;
    v->ullVal = number;
  } else {
    return false;
  }
  return true;
}

// Not a full inverse of VariantFromText: the lower bound is not written, so an lb1 array reads
// back as "bytes:". Numbers come back signed for i4 and i8, so "i4:0xFFFFFFFF" returns as "i4:-1".
// A type without a case gives its number, as "vt11".
std::string TextOfVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_I8: return "i8:" + std::to_string(v.llVal);
    case VT_BSTR:
      return v.bstrVal ? "bstr:" + lmn45::platform::ToUtf8(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)))
                       : std::string("bstr:null");
    case VT_ARRAY | VT_UI1: {
      if (!v.parray) return "bytes:null";
      std::string flags = (v.parray->fFeatures & FADF_FIXEDSIZE) ? "[fixed]" : "";
      return "bytes" + flags + ":" + HexBytes(static_cast<BYTE*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
    }
    default: return "vt" + std::to_string(v.vt);
  }
}

// Has to match the branches of RunControlCommand. That function treats a word it has no branch for
// as ctl, so a new command needs both places.
bool IsControlCommand(const std::string& command) {
  return command == "ctl" || command == "read" || command == "map" || command == "unmap" || command == "vbuffer" ||
         command == "blocks" || command == "readbg" || command == "readwait" || command == "segment" ||
         command == "cut";
}

bool NeedsObject(const std::string& command) { return command == "ctl" || command == "read" || command == "readbg"; }

void ReleaseControlObjects() {
  // A Read still running may be using the named buffers and mappings, so its result is awaited
  // before they are released.
  if (ReadInBackground().valid()) ReadInBackground().wait();
  for (auto& [name, blocks] : BlockSets()) blocks->Release();
  BlockSets().clear();
  for (auto& [name, buffer] : Buffers()) buffer->Release();
  Buffers().clear();
  for (auto& [name, mapping] : Mappings()) CloseHandle(mapping);
  Mappings().clear();
}

std::string RunControlCommand(IZELHAL* hal, const std::string& command, const std::string& rest, HRESULT* hr) {
  std::istringstream words(rest);
  if (command == "vbuffer") {
    std::string name;
    unsigned long long bytes = 0;
    words >> name >> bytes;
    *hr = CreateBuffer(name, bytes);
    return "";
  }
  if (command == "read" || command == "readbg") {
    std::string raster, meta;
    LONG level = 0;
    words >> raster >> meta >> level;
    // The strings are captured by value because with readbg this function returns, and its locals
    // go, while the Read may still be running.
    auto read = [hal, raster, meta, level] {
      CComBSTR rasterName(lmn45::platform::FromUtf8(raster).c_str()), metaName(lmn45::platform::FromUtf8(meta).c_str());
      return hal->raw_Read(rasterName, metaName, level);
    };
    if (command == "read") {
      *hr = read();
    } else {
      // The async policy forces a real thread; a deferred call would not start until readwait. COM
      // is initialised per thread, hence the pair around the Read. Assigning over a future whose
      // Read still runs blocks until that Read ends. The S_OK below reports the start, not the
      // Read's result.
      ReadInBackground() = std::async(std::launch::async, [read] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const HRESULT result = read();
        CoUninitialize();
        return result;
      });
      *hr = S_OK;
    }
    return "";
  }
  // get() empties the future, so a second readwait, like one without a readbg, answers
  // E_UNEXPECTED.
  if (command == "readwait") {
    *hr = ReadInBackground().valid() ? ReadInBackground().get() : E_UNEXPECTED;
    return "";
  }
  if (command == "blocks") {
    unsigned long long bytes = 0;
    ULONG count = 0;
    words >> bytes >> count;
    std::string name;
    *hr = CreateBlocks(bytes, count, &name);
    return " " + name;
  }
  if (command == "segment" || command == "cut") {
    std::string name;
    words >> name;
    BufferSegment segment;
    *hr = FindBufferSegment(KeptBuffer(name), &segment) ? S_OK : E_INVALIDARG;
    // E_INVALIDARG means that no segment was found for the name, E_FAIL that it was found but
    // could not be cut.
    if (SUCCEEDED(*hr) && command == "cut") *hr = CutToHeader(segment) ? S_OK : E_FAIL;
    return command == "segment" ? " " + segment.path + " " + std::to_string(getpid()) : "";
  }
  if (command == "map" || command == "unmap") {
    std::string name;
    unsigned long long bytes = 0;
    words >> name >> bytes;
    std::wstring wide = lmn45::platform::FromUtf8(name);
    *hr = S_OK;
    if (command == "unmap") {
      auto found = Mappings().find(name);
      if (found == Mappings().end()) {
        *hr = E_INVALIDARG;
      } else {
        CloseHandle(found->second);
        Mappings().erase(found);
      }
      return "";
    }
    // INVALID_HANDLE_VALUE asks for a mapping without a file of its own. The high half of the size
    // is 0, so sizes have to stay below 4 GiB.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                        wide.c_str());
    if (!mapping) {
      *hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
      Mappings()[name] = mapping;
    }
    return "";
  }
  std::string word, in, out;
  words >> word >> in >> out;
  std::string xml;
  // Takes the rest of the line, blanks included. Without any rest getline fails, and the call gets
  // a null BSTR instead of an empty one.
  bool hasXml = static_cast<bool>(std::getline(words >> std::ws, xml));
  LONG code = static_cast<LONG>(std::stoul(word, nullptr, 0));
  VARIANT bufIn, bufOut;
  // A "null" argument is still parsed as "empty", so that both VARIANTs are initialised and can be
  // cleared; just the pointer passed to Control is null.
  const bool nullIn = in == "null", nullOut = out == "null";
  // When <in> is refused, the || does not reach <out> and bufOut stays uninitialised, so only
  // bufIn is cleared. A refused <out> holds no allocation.
  if (!VariantFromText(nullIn ? "empty" : in, &bufIn) || !VariantFromText(nullOut ? "empty" : out, &bufOut)) {
    VariantClear(&bufIn);
    *hr = E_INVALIDARG;
    return " bad variant";
  }
  BSTR xmlIn = hasXml ? SysAllocString(lmn45::platform::FromUtf8(UnescapeText(xml)).c_str()) : nullptr;
  BSTR xmlOut = nullptr;
  *hr = hal->raw_Control(code, xmlIn, &xmlOut, nullIn ? nullptr : &bufIn, nullOut ? nullptr : &bufOut);
  // Built before the frees below, since it reads bufOut and xmlOut. A null xmlOut shows as null,
  // an empty one as two quotes.
  std::string answer = " out=" + (nullOut ? std::string("null") : TextOfVariant(bufOut)) + " xml=" +
                       (xmlOut ? "\"" + EscapeText(lmn45::platform::ToUtf8(std::wstring(xmlOut, SysStringLen(xmlOut)))) + "\""
                               : std::string("null"));
  SysFreeString(xmlIn);
  SysFreeString(xmlOut);
  VariantClear(&bufIn);
  VariantClear(&bufOut);
  return answer;
}

}  // namespace lmn45::halsvc::testing
