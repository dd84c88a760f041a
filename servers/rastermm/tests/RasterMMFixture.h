// What the memory manager's tests share: a root with the manager installed and registered, a
// COM apartment, objects made through CoCreateInstance as the HAL makes them, and calls by
// vtable slot as the HAL's compiled callers make them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/TempRoot.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/testing/RasterMMInstall.h"

namespace lmn45::rastermm::testing {

// Calls slot (counted from QueryInterface = 0) of the interface's vtable.
template <class... Args>
HRESULT CallSlot(void* iface, int slot, Args... args) {
  using Method = HRESULT (*)(void*, Args...);
  void** vtable = *static_cast<void***>(iface);
  return reinterpret_cast<Method>(vtable[slot])(iface, args...);
}

class RasterMMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallRasterMemoryManager());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // A VBuffer made through the registry, holding a new buffer of the name and size.
  static IVBufferPtr NewBuffer(const wchar_t* name, ULONGLONG size) {
    IVBufferPtr buffer;
    EXPECT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
    if (!buffer) return buffer;
    CComBSTR text(name);
    EXPECT_EQ(buffer->raw_Create(size, text), S_OK) << "create";
    return buffer;
  }
  // RasterBlocks over the buffer.
  static IRasterBlocksPtr NewBlocks(IVBuffer* buffer) {
    IRasterBlocksPtr blocks;
    EXPECT_EQ(blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
    if (blocks && buffer) {
      EXPECT_EQ(blocks->raw_AttachBuffer(buffer), S_OK) << "attach";
    }
    return blocks;
  }

  lmn45::testing::TempRoot m_root;
};

}  // namespace lmn45::rastermm::testing
