/*
 * Drives a page library through its five exports: Load resolves them, Open makes the page windows
 * and then the pages, and PressApply and Close go through the pages that were really created. Load
 * has to succeed before Open, which calls the function pointers without checking them. The library
 * reports changes through a plain function pointer, so a map shared by all sheets and guarded by a
 * mutex leads from a page window back to its sheet object.
 */
#include "hosts/sheethost/PropertySheetHost.h"

#include <map>
#include <mutex>

#include "platform/module/Module.h"
#include "platform/registry/Registry.h"

namespace lmn45::outside {

namespace {

// The sheet each page window belongs to, for the change callback.
std::mutex g_lock;
std::map<void*, PropertySheetHost*> g_sheets;

// A value that is absent, is not a plain string or does not fit the buffer gives an empty string,
// so Open still runs with an empty class id.
std::wstring DeviceString(const std::wstring& keyPath, const wchar_t* name) {
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

}  // namespace

PropertySheetHost::PropertySheetHost(const SheetLayout& layout) : m_layout(layout) {
  using lmn45::platform::window::CreateTableWindow;
  m_sheet = CreateTableWindow(nullptr, layout.sheet, layout.clientOffset, L"#32770", 0, L"");
  m_tab = CreateTableWindow(m_sheet, layout.tab, {0, 0}, kTabControlClass, 0x3020, L"");
  const int ids[4] = {IDOK, IDCANCEL, kApplyButtonId, IDHELP};
  const wchar_t* texts[4] = {L"OK", L"Cancel", L"&Apply", L"Help"};
  for (int i = 0; i < 4; ++i) CreateTableWindow(m_sheet, layout.buttons[i], {0, 0}, L"Button", ids[i], texts[i]);
}

PropertySheetHost::~PropertySheetHost() {
  {
    // The pages leave the map before their windows go, so a late notice finds no sheet and is
    // dropped.
    std::lock_guard<std::mutex> guard(g_lock);
    for (HWND page : m_pages) g_sheets.erase(page);
  }
  DestroyWindow(m_sheet);
  if (m_module) FreeLibrary(m_module);
}

bool PropertySheetHost::Load(const std::wstring& module) {
  m_module = LoadLibraryW(module.c_str());
  if (m_module == nullptr) return false;
  getCount = reinterpret_cast<GetHWPPCountFn>(GetProcAddress(m_module, "GetHWPPCount"));
  getName = reinterpret_cast<GetHWPPNameFn>(GetProcAddress(m_module, "GetHWPPName"));
  create = reinterpret_cast<CreateHWPropPageFn>(GetProcAddress(m_module, "CreateHWPropPage"));
  apply = reinterpret_cast<ApplyChangesFn>(GetProcAddress(m_module, "ApplyChanges"));
  destroy = reinterpret_cast<DestroyHWPropPageFn>(GetProcAddress(m_module, "DestroyHWPropPage"));
  // One absent export fails the load, but the module stays loaded until the destructor frees it.
  return getCount && getName && create && apply && destroy;
}

int PropertySheetHost::Open(const std::wstring& halClass, const std::wstring& deviceHalClsid) {
  int count = getCount();
  // All windows are made and registered before the first page is created, so a notice sent from
  // inside create already finds its sheet.
  for (int page = 0; page < count; ++page) {
    BSTR name = nullptr;
    // A page without a name gets an empty entry, which keeps the names in step with the page
    // numbers.
    m_names.push_back(getName(page, &name) && name ? std::wstring(name) : std::wstring());
    SysFreeString(name);
    HWND window = lmn45::platform::window::CreateTableWindow(m_sheet, m_layout.page, {0, 0}, L"#32770", 0, L"");
    m_pages.push_back(window);
    {
      // PageChanged takes this same lock, so it must be free again before create is called.
      std::lock_guard<std::mutex> guard(g_lock);
      g_sheets[window] = this;
    }
  }
  int created = 0;
  for (int page = 0; page < count; ++page) {
    if (beforeCreate) beforeCreate(page, m_pages[page]);
    // The page window is passed twice, as the window and as the user data that PageChanged looks
    // up.
    bool made = create(page, m_module, m_pages[page], m_pages[page], halClass.c_str(), deviceHalClsid.c_str(),
                       &PropertySheetHost::PageChanged) != FALSE;
    m_created.push_back(made);
    created += made ? 1 : 0;
  }
  return created;
}

int PropertySheetHost::OpenDevice(const std::wstring& deviceKeyPath) {
  return Open(DeviceString(deviceKeyPath, L"INPROC_CLSID"), DeviceString(deviceKeyPath, L"HAL_CLSID"));
}

void PropertySheetHost::PressApply() {
  for (size_t page = 0; page < m_created.size(); ++page)
    if (m_created[page]) apply(static_cast<int>(page));
}

void PropertySheetHost::PressOk() {
  PressApply();
  Close();
}

void PropertySheetHost::Close() {
  for (size_t page = 0; page < m_created.size(); ++page)
    if (m_created[page]) destroy(static_cast<int>(page));
  // The flags are cleared but keep their number, so a second Close or a later PressApply calls
  // nothing.
  m_created.assign(m_created.size(), false);
}

void PropertySheetHost::PageChanged(void* userData, int changed) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_sheets.find(userData);
  if (it != g_sheets.end() && changed) it->second->m_changes.push_back(userData);
}

}  // namespace lmn45::outside
