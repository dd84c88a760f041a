// The pointers into shared segments that one object has handed out and not yet taken back.
// Each keeps its segment mapped, so a pointer stays valid after its object lets the buffer go,
// until it is unmapped.
#pragma once

#include <map>
#include <memory>

#include "servers/rastermm/RasterSegment.h"

namespace lmn45::rastermm {

class SegmentViews {
 public:
  void Add(BYTE* data, std::shared_ptr<RasterSegment> segment) { m_views.emplace(data, std::move(segment)); }
  // False for a pointer that is not out (or was taken back already).
  bool Remove(BYTE* data) {
    auto it = m_views.find(data);
    if (it == m_views.end()) return false;
    m_views.erase(it);
    return true;
  }

 private:
  std::multimap<BYTE*, std::shared_ptr<RasterSegment>> m_views;
};

}  // namespace lmn45::rastermm
