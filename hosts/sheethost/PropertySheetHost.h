// The Windows property sheet that shows a device's hardware property pages: it builds the
// sheet window with its tab control, one page window per page and the buttons OK, Cancel,
// Apply and Help, loads the pages' library and calls its exports in the sheet's order. OK and
// Apply apply every page; the pages' change notices are recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Bstr.h"
#include "platform/window/Window.h"

namespace lmn45::outside {

inline constexpr int kApplyButtonId = 0x3021;

// The sheet's windows: places as SetWindowPos takes them (children in the sheet's client area).
struct SheetLayout {
  RECT sheet{100, 80, 100 + 420, 80 + 520};
  POINT clientOffset{3, 22};
  RECT tab{7, 7, 7 + 400, 7 + 440};
  RECT page{11, 29, 11 + 392, 29 + 414};
  RECT buttons[4] = {{110, 460, 185, 483}, {190, 460, 265, 483}, {270, 460, 345, 483}, {350, 460, 410, 483}};
};

class PropertySheetHost {
 public:
  typedef int (*GetHWPPCountFn)();
  typedef BOOL (*GetHWPPNameFn)(int page, BSTR* name);
  typedef void (*PageChangedFn)(void* userData, int changed);
  typedef BOOL (*CreateHWPropPageFn)(int page, HANDLE instance, HWND pageWindow, void* userData, LPCWSTR halClass,
                                     LPCWSTR deviceHalClsid, PageChangedFn callback);
  typedef BOOL (*ApplyChangesFn)(int page);
  typedef void (*DestroyHWPropPageFn)(int page);

  explicit PropertySheetHost(const SheetLayout& layout = {});
  ~PropertySheetHost();
  PropertySheetHost(const PropertySheetHost&) = delete;
  PropertySheetHost& operator=(const PropertySheetHost&) = delete;

  // Loads the pages' library (a Windows path or a bare name) and its five exports.
  bool Load(const std::wstring& module);
  // The sheet's start: the count, each page's name, each page's creation with the in-process
  // HAL class and the device's HAL_CLSID. The pages created.
  int Open(const std::wstring& halClass, const std::wstring& deviceHalClsid);
  // The device's INPROC_CLSID and HAL_CLSID from its device key, then Open.
  int OpenDevice(const std::wstring& deviceKeyPath);
  void PressApply();
  // Apply, then the sheet closes.
  void PressOk();
  // Destroys every created page in page order.
  void Close();

  HWND Sheet() const { return m_sheet; }
  HWND Tab() const { return m_tab; }
  HWND PageWindow(int page) const { return page >= 0 && page < int(m_pages.size()) ? m_pages[page] : nullptr; }
  HWND Button(int id) const { return GetDlgItem(m_sheet, id); }
  const std::vector<std::wstring>& Names() const { return m_names; }
  const std::vector<bool>& Created() const { return m_created; }
  // The change notices: the user data each came with (the page's window), in order.
  const std::vector<void*>& Changes() const { return m_changes; }

  // Called for each page window before its page is created (a host with widgets puts the one
  // that shows the window behind it).
  std::function<void(int page, HWND pageWindow)> beforeCreate;

  GetHWPPCountFn getCount = nullptr;
  GetHWPPNameFn getName = nullptr;
  CreateHWPropPageFn create = nullptr;
  ApplyChangesFn apply = nullptr;
  DestroyHWPropPageFn destroy = nullptr;

 private:
  static void PageChanged(void* userData, int changed);

  SheetLayout m_layout;
  HMODULE m_module = nullptr;
  HWND m_sheet = nullptr;
  HWND m_tab = nullptr;
  std::vector<HWND> m_pages;
  std::vector<std::wstring> m_names;
  std::vector<bool> m_created;
  std::vector<void*> m_changes;
};

}  // namespace lmn45::outside
