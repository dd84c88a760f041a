#include "platform/testing/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace lmn45::testing {

TempRoot::TempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lmn45root-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  if (const char* old = std::getenv("LMN45_ROOT")) {
    m_previous = old;
    m_hadPrevious = true;
  }
  setenv("LMN45_ROOT", m_path.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (m_hadPrevious)
    setenv("LMN45_ROOT", m_previous.c_str(), 1);
  else
    unsetenv("LMN45_ROOT");
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace lmn45::testing
