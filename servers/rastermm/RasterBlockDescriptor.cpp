/*
 * Keeps one LONG per property in an array indexed by the DescriptorProperty value. The getters and
 * putters inherited from DescriptorProperties end in the three hooks here, each holding m_lock for
 * its whole access. A raw_CopyFrom therefore lands in one step, though a reader that fetches
 * properties one by one may still straddle it.
 */
#include "servers/rastermm/RasterBlockDescriptor.h"

#include <algorithm>
#include <iterator>

namespace lmn45::rastermm {

CRasterBlockDescriptor::CRasterBlockDescriptor() {
  std::copy(std::begin(kDescriptorDefaults), std::end(kDescriptorDefaults), m_values.values);
}

HRESULT CRasterBlockDescriptor::QueryInterface(REFIID riid, void** ppv) {
  return lmn45::com::AnswerInterface(static_cast<IRasterBlockDescriptor*>(this), riid, ppv,
                                     {IID_IDispatch, IRasterBlockDescriptor::kIid});
}

ULONG CRasterBlockDescriptor::Release() {
  // The count starts at 1 for the creator; the result is kept in a local because m_refs is gone
  // after the delete.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CRasterBlockDescriptor::ReadProperty(DescriptorProperty property, LONG* value) {
  std::lock_guard<std::mutex> guard(m_lock);
  *value = m_values.values[static_cast<size_t>(property)];
  return S_OK;
}

HRESULT CRasterBlockDescriptor::WriteProperty(DescriptorProperty property, LONG value) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values.values[static_cast<size_t>(property)] = value;
  return S_OK;
}

HRESULT CRasterBlockDescriptor::WriteAll(const DescriptorValues& values) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values = values;
  return S_OK;
}

}  // namespace lmn45::rastermm
