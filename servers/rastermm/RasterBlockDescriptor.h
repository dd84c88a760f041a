// The RasterBlock Descriptor object: a descriptor of its own, in this process's memory (the
// HAL service's working descriptor of a read), starting from kDescriptorDefaults.
#pragma once

#include <atomic>
#include <mutex>

#include "servers/rastermm/DescriptorProperties.h"
#include "servers/rastermm/ObjectCount.h"

namespace lmn45::rastermm {

class CRasterBlockDescriptor final
    : public DescriptorProperties<lmn45::com::DispatchVtableOnly<IRasterBlockDescriptor>> {
 public:
  CRasterBlockDescriptor();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

 private:
  ~CRasterBlockDescriptor() = default;
  HRESULT ReadProperty(DescriptorProperty property, LONG* value) override;
  HRESULT WriteProperty(DescriptorProperty property, LONG value) override;
  HRESULT WriteAll(const DescriptorValues& values) override;

  ModuleObject m_counted;
  std::atomic<ULONG> m_refs{1};
  std::mutex m_lock;
  DescriptorValues m_values;
};

}  // namespace lmn45::rastermm
