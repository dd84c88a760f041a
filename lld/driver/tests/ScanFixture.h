// The scan path against the simulated scanner: a locked session on a feeder of test-pattern
// sheets, the window of the settings in use made to a test's measure, block reads through the
// Read export's code and the commands the scanner received, by name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lld/driver/DeviceList.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/driver/tests/DriverFixture.h"
#include "platform/base/WideFormat.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/scan/PatternCheck.h"

namespace lmn45::driver::testing {

// One Read with its outputs.
struct Block {
  BOOL ok = FALSE;
  DWORD code = 0;  // the result document's code on failure
  DWORD boundary = 0;
  std::vector<BYTE> data;
  std::wstring meta;  // the metadata document, or the result document on failure

  // The text of the first element of that name in the document; empty when none.
  std::wstring Text(const std::wstring& element) const {
    const std::wstring open = L"<" + element + L">";
    const size_t start = meta.find(open);
    if (start == std::wstring::npos) return {};
    const size_t end = meta.find(L"</" + element + L">", start);
    return end == std::wstring::npos ? std::wstring() : meta.substr(start + open.size(), end - start - open.size());
  }
  DWORD Number(const std::wstring& element) const {
    const std::wstring text = Text(element);
    return text.empty() ? 0xFFFFFFFFu : static_cast<DWORD>(std::stoul(text));
  }
  std::wstring Side() const { return Text(L"Side"); }
};

// The window shapes of the tests.
struct WindowShape {
  BYTE imageComp = 0;          // 0 line art, 2 grey, 5 colour
  DWORD bytesPerLine = 360;
  DWORD lines = 3504;          // of the window: both sides of a duplex window
  bool duplex = false;
  bool jpeg = false;
  BYTE samplingType = 1;
  BYTE quality = 60;
  BYTE cropMode = 0;
  BYTE pagesPerJob = 1;        // 1: single-page mode; 0: the job runs until the feeder is empty
  bool lengthDetectionOff = false;
};

class ScanFixture : public DriverFixture {
 protected:
  // A locked session on a feeder of `sheets` sheets whose scanner reports this duplex mode.
  void StartSession(DWORD sheets, BYTE duplexMode = 5, WORD chunkLines = 0) {
    auto pages = std::make_unique<sim::ModelPageSource>(*model, sheets);
    source = pages.get();
    model->SetPageSource(std::move(pages));
    model->SetDuplexTransferMode(duplexMode, chunkLines);
    handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Lock(handle, 0).ok);
  }

  CScannerLLD* Lld() {
    CScannerLLD* lld = nullptr;
    EXPECT_EQ(LockScannerClass(handle, &lld), 0u);
    if (lld != nullptr) UnlockScannerClass(lld);
    return lld;
  }
  AvisionWindowDesc& Window() { return *Lld()->m_pSettings->GetWindowDescription(); }

  // Chooses the image sources and the stream type through the current settings, then shapes the
  // window record that they gave.
  void Shape(const WindowShape& shape) {
    CallResult supported = Call(handle, ZELLLD_CC_GET_SUPPORTED);
    ASSERT_TRUE(supported.ok);
    std::wstring doc = supported.out;
    const wchar_t* streams[3][2] = {{L"Mono1", L"Mono2"}, {L"Gray1", L"Gray2"}, {L"Color1", L"Color2"}};
    const int chosen = shape.imageComp > 2 ? 2 : shape.imageComp == 2 ? 1 : 0;
    for (int side = 0; side < 2; ++side) {
      Unset(doc, std::wstring(L"ID=\"") + streams[0][side] + L"\"");
      SetAttribute(doc, std::wstring(L"ID=\"") + streams[chosen][side] + L"\"");
    }
    if (shape.duplex) SetAttribute(doc, L"ID=\"Back1\"");
    CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, doc.c_str());
    ASSERT_TRUE(set.code() == 0 || set.code() == 0x800C) << ::testing::PrintToString(set.result);
    AvisionWindowDesc& desc = Window();
    ASSERT_EQ(desc.ImageComp, shape.imageComp);
    ASSERT_EQ((desc.SetCapEx1 & 0x10) != 0, shape.duplex);
    desc.PixelNum = WORD(shape.bytesPerLine);
    desc.HiBytePixelNum = BYTE(shape.bytesPerLine >> 16);
    desc.LineNum = WORD(shape.lines);
    desc.HiByteLineNum = BYTE(shape.lines >> 16);
    desc.CompressType = shape.jpeg ? 1 : 0;
    desc.CompressArg = shape.jpeg ? shape.samplingType : 0;
    desc.JPEGQuality = shape.jpeg ? shape.quality : 0;
    desc.IPCropMode = shape.cropMode;
    desc.PagesPerJob = shape.pagesPerJob;
    desc.Reserved2[0] = shape.lengthDetectionOff ? 1 : 0;
  }

  Block ReadOnce(size_t capacity) {
    Block block;
    block.data.assign(capacity, 0xA5);
    size_t size = capacity;
    BSTR meta = nullptr;
    DWORD boundary = 0xFFFFFFFFu;
    block.ok = ReadImpl(handle, block.data.data(), &size, &meta, &boundary);
    block.boundary = boundary;
    block.meta = TakeBstr(meta);
    block.data.resize(block.ok ? std::min(size, capacity) : 0);
    if (!block.ok) {
      const size_t at = block.meta.find(L"<ErrorCode>");
      block.code = at == std::wstring::npos ? 0xFFFFFFFFu : static_cast<DWORD>(std::stoul(block.meta.substr(at + 11)));
    }
    return block;
  }

  // Blocks until one fails or reports a boundary of at least `until`; at most `limit` reads.
  std::vector<Block> ReadUntil(DWORD until, size_t capacity, size_t limit = 4000) {
    std::vector<Block> blocks;
    while (blocks.size() < limit) {
      blocks.push_back(ReadOnce(capacity));
      const Block& b = blocks.back();
      if (!b.ok || b.boundary >= until) break;
    }
    return blocks;
  }

  // The commands the scanner received since the transcript was cleared, by name: reads and
  // sends by their data type, reserve and release with their control value.
  std::vector<std::string> CommandNames() const {
    std::vector<std::string> names;
    for (const auto& c : Commands()) names.push_back(CommandName(c));
    return names;
  }
  static std::string CommandName(const std::vector<BYTE>& c) {
    static const std::map<int, std::string> kDataTypes = {
        {0x00, "IMAGE"},  {0x60, "CALIBRATION"}, {0x81, "GAMMA"},      {0x83, "MATRIX"},    {0x8B, "QTABLES"},
        {0x95, "TRUNC_TAIL"}, {0x96, "TRUNC_HEAD"}, {0x98, "IP"},   {0x9B, "BACKGROUND"}, {0xA0, "LAMP"},
        {0xB2, "DUPLEX_MODE"}};
    auto dataType = [&](int type) {
      auto it = kDataTypes.find(type);
      return it != kDataTypes.end() ? it->second : std::to_string(type);
    };
    switch (c[0]) {
      case 0xA8: return "READ " + dataType(c[3] * 256 + c[4]);
      case 0xAA: return "SEND " + dataType(c[3] * 256 + c[4]);
      case 0xE6: return "RESERVE " + std::to_string(c[11]);
      case 0xE7: return "RELEASE " + std::to_string(c[11]);
      case 0xE4: return "SET_WINDOW";
      case 0xE8: return "MEDIA_CHECK";
      case 0xE3: return c[11] == 1 ? "TEST_UNIT_READY" : "REQUEST_SENSE";
      case 0x00: return "TEST_UNIT_READY";
      case 0xFF: return "RESET";
      default: return "OP " + std::to_string(c[0]);
    }
  }
  // The names without the image reads and the sense requests that follow them.
  std::vector<std::string> CommandNamesWithoutImageReads() const {
    std::vector<std::string> names;
    bool afterImageRead = false;
    for (const std::string& name : CommandNames()) {
      if (name == "READ IMAGE" || (afterImageRead && name == "REQUEST_SENSE")) {
        afterImageRead = true;
        continue;
      }
      afterImageRead = false;
      names.push_back(name);
    }
    return names;
  }
  size_t CountCommand(const std::string& name) const {
    size_t n = 0;
    for (const std::string& c : CommandNames()) n += c == name ? 1 : 0;
    return n;
  }

  static void Unset(std::wstring& doc, const std::wstring& id) {
    const size_t at = doc.find(id);
    ASSERT_NE(at, std::wstring::npos);
    const size_t end = doc.find(L'>', at);
    for (const wchar_t* attribute : {L" IsSet=\"true\"", L" IsSetByDefault=\"true\""}) {
      const size_t found = doc.find(attribute, at);
      if (found != std::wstring::npos && found < end) doc.erase(found, std::wcslen(attribute));
    }
  }
  static void SetAttribute(std::wstring& doc, const std::wstring& id) {
    const size_t at = doc.find(id);
    ASSERT_NE(at, std::wstring::npos);
    const size_t end = doc.find(L'>', at);
    const size_t found = doc.find(L" IsSet=\"true\"", at);
    if (found != std::wstring::npos && found < end) return;
    doc.insert(at + id.size(), L" IsSet=\"true\"");
  }

  sim::ModelPageSource* source = nullptr;
  void* handle = nullptr;
};

}  // namespace lmn45::driver::testing
