// A fresh root folder for one test: made on construction, named by LMN45_ROOT while the
// object lives, removed with everything in it afterwards. Tests never share a root.
// TempRoot(TempRoot::Staged) also fills the root with the build's staged drive tree (every
// deliverable under its Windows name, as links to the built files), found through the
// LMN45_BUILD_DIR that lmn45_gtest gives each test. TempRoot(TempRoot::Driver) takes only the
// driver of that tree: a root that the service manager and the simulator serve (they refuse one
// without the staged tree) and in which no scanner's service gets installed.
#pragma once

#include <string>

namespace lmn45::testing {

class TempRoot {
 public:
  enum Contents { Empty, Staged, Driver };
  explicit TempRoot(Contents contents = Empty);
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Path() const { return m_path; }
  // The folder of the Global objects that this process's user makes: root's own folder
  // "system" for root, the shared "kernel/Global" for other users.
  std::string GlobalObjects() const;
  // Copies the staged tree (links stay links) into this root; false when there is none.
  bool AddStagedTree();
  // Copies the staged tree's driver (a link) into this root; false when there is none.
  bool AddStagedDriver();

 private:
  std::string m_path;
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace lmn45::testing
