// A fresh root folder for one test: made on construction, named by LMN45_ROOT while the
// object lives, removed with everything in it afterwards. Tests never share a root.
#pragma once

#include <string>

namespace lmn45::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace lmn45::testing
