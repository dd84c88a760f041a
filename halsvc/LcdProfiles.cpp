#include "halsvc/LcdProfiles.h"

#include <mutex>

namespace lmn45::halsvc {
namespace {

std::mutex g_lcdTextLock;
std::wstring g_lcdText;

}  // namespace

std::wstring CachedLcdProfileText() {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  return g_lcdText;
}

void SetCachedLcdProfileText(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  g_lcdText = text;
}

void ClearLcdProfileText() {
  std::lock_guard<std::mutex> guard(g_lcdTextLock);
  g_lcdText.clear();
}

}  // namespace lmn45::halsvc
