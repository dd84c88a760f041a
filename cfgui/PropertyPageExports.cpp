// The exports a Windows property sheet calls for the scanner's hardware property pages:
// page 0 the device page, page 1 the driver options.
#include <QCheckBox>
#include <QCoreApplication>

#include <algorithm>
#include <cwctype>

#include "cfgui/KXScannerQTModule.h"
#include "cfgui/PropertyPageHost.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/com/Activation.h"
#include "platform/module/Module.h"
#include "platform/system/SystemVersion.h"
#include "platform/window/Window.h"

namespace {

RECT WindowRect(HWND window) {
  // The zero start matters: for a null window GetWindowRect fails and the result is an empty
  // rectangle, which CreateHWPropPage relies on when the page has no parent.
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Opens the device on the shared HAL; S_OK or the HAL's result.
HRESULT OpenDevice(IZELHAL* hal, const std::wstring& deviceHalClsid) {
  BSTR in = SysAllocString((L"<HAL_CLSID>\r\n\t" + deviceHalClsid + L"\r\n</HAL_CLSID>").c_str());
  BSTR out = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  HRESULT hr = hal->raw_Control(ZELHAL_CC_OPEN, in, &out, &bufIn, &bufOut);
  SysFreeString(in);
  SysFreeString(out);
  VariantClear(&bufIn);
  VariantClear(&bufOut);
  return hr;
}

// Enlarges the sheet's tab control to hold the page (page window P, widget window W) and
// moves the sheet's buttons by what it grew.
void FitSheet(HWND sheet, HWND pageWindow, HWND widgetWindow) {
  if (sheet == nullptr) return;
  // Drawing is held back while several windows move, which avoids flicker. Both branches below
  // must release the lock.
  LockWindowUpdate(sheet);
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  // All rectangles are taken before anything changes, in screen coordinates; the growth is later
  // measured against them.
  RECT S = WindowRect(sheet), T = WindowRect(tab), W = WindowRect(widgetWindow), P = WindowRect(pageWindow);
  // The 12 extra pixels are the 6-pixel margin left and right of the widget, which is placed at
  // 6,6 next.
  SetWindowPos(pageWindow, nullptr, 0, 0, (W.right - W.left) + 12, W.bottom - W.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
  SetWindowPos(widgetWindow, nullptr, 6, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  // The page window sits inside the tab control, below its tabs: the tab control must hold the
  // page's size plus the page's offset from the tab control's corner.
  LONG neededWidth = (W.right - W.left) + 12 + (P.left - T.left) + GetSystemMetrics(SM_CXDLGFRAME);
  LONG neededHeight = (W.bottom - W.top) + (P.top - T.top) + GetSystemMetrics(SM_CYDLGFRAME);
  LONG tabWidth = T.right - T.left, tabHeight = T.bottom - T.top;
  if (tab != nullptr && (neededWidth > tabWidth || neededHeight > tabHeight)) {
    // Each dimension only grows: a tab control 380 wide goes to 425, one 450 wide keeps its width
    // even when the height has to change.
    SetWindowPos(tab, nullptr, 0, 0, std::max(neededWidth, tabWidth), std::max(neededHeight, tabHeight),
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT T2 = WindowRect(tab);
    // The top left corner stays put, so the shift of the right and bottom edges is exactly the
    // growth, here 45. The sheet grows by the same amount and its buttons move by it.
    LONG dx = T2.right - T.right, dy = T2.bottom - T.bottom;
    SetWindowPos(sheet, nullptr, 0, 0, (S.right - S.left) + dx, (S.bottom - S.top) + dy, SWP_NOMOVE | SWP_NOZORDER);
    for (int id : {IDOK, IDCANCEL, 0x3021, IDHELP}) {
      HWND button = GetDlgItem(sheet, id);
      // A sheet may lack some of these buttons.
      if (button == nullptr) continue;
      RECT B = WindowRect(button);
      POINT client{0, 0};
      ClientToScreen(sheet, &client);
      // A child window is positioned in its parent's client coordinates, so the client origin is
      // subtracted: a button at screen x 500, with the origin at 100 and dx 45, goes to 445.
      SetWindowPos(button, nullptr, B.left - client.x + dx, B.top - client.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    LockWindowUpdate(nullptr);
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE);
  } else {
    LockWindowUpdate(nullptr);
  }
}

// Deletes a page and the QWinWidget it was built in.
void DestroyPage(KXScannerQTModule* page) {
  // The parent must be read before the page is deleted. Deleting the page first also takes it out
  // of the parent's child list, so the parent does not delete it again.
  QWidget* parent = page->parentWidget();
  delete page;
  delete parent;
}

bool IsExplorerBeforeVista() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Major version 6 is Vista. When the version cannot be read the answer is false, which leads to
  // the page-by-page removal.
  if (!GetVersionExW(&version) || version.dwMajorVersion >= 6) return false;
  wchar_t path[MAX_PATH] = {};
  std::wstring executable(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  // Paths differ in case between systems, so the name is compared in lower case.
  std::transform(executable.begin(), executable.end(), executable.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return executable.find(L"explorer.exe") != std::wstring::npos;
}

}  // namespace

extern "C" {

int GetHWPPCount() { return PropertyPageHost::Instance().m_nPageCount; }

BOOL GetHWPPName(int page, BSTR* name) {
  PropertyPageHost& host = PropertyPageHost::Instance();
  // This may create the QApplication, which the end of the function drops again when no page is
  // using it.
  host.LoadTranslations();
  static const char* const kNames[] = {QT_TRANSLATE_NOOP("Global", "Device settings"),
                                       QT_TRANSLATE_NOOP("Global", "Driver settings"),
                                       QT_TRANSLATE_NOOP("Global", "Application settings")};
  BOOL result = FALSE;
  // Three names exist, though CreateHWPropPage builds only pages below 2. The caller owns the
  // returned BSTR.
  if (page >= 0 && page <= 2 && name != nullptr) {
    *name = SysAllocString(QCoreApplication::translate("Global", kNames[page]).toStdWString().c_str());
    result = TRUE;
  }
  // With a live page the application has to stay, since its widgets depend on it.
  if (host.m_bApplicationCreated && host.m_pages.empty()) host.DropApplication();
  return result;
}

BOOL CreateHWPropPage(int page, HANDLE instance, HWND pageWindow, void* userData, LPCWSTR halClassClsid,
                      LPCWSTR deviceHalClsid, PageChangedCallback callback) {
  if (page >= 2) return FALSE;
  PropertyPageHost& host = PropertyPageHost::Instance();
  // Without the framework no page can be shown: the device is not opened for nothing.
  if (!host.LoadFramework()) return FALSE;
  std::wstring device = deviceHalClsid ? deviceHalClsid : L"";
  // The first page creates the HAL and opens the device; later pages share it, and their device
  // CLSID opens nothing.
  if (host.m_pHAL == nullptr) {
    CLSID clsid{};
    if (halClassClsid && SUCCEEDED(CLSIDFromString(halClassClsid, &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZELHAL, reinterpret_cast<void**>(&host.m_pHAL))) &&
        host.m_pHAL != nullptr) {
      // Anything but S_OK counts as failure, and the pointer is cleared so that the next call
      // starts afresh.
      if (OpenDevice(host.m_pHAL, device) != S_OK) {
        host.m_pHAL->Release();
        host.m_pHAL = nullptr;
        return FALSE;
      }
    } else {
      // A HAL that cannot be created does not stop the page: it is built with a null HAL. Only a
      // device that fails to open makes the call return FALSE.
      host.m_pHAL = nullptr;
    }
  }
  // Qt needs the application before the first widget, and the translators are loaded before the
  // forms take their texts.
  if (!host.m_bApplicationCreated) host.m_bApplicationCreated = host.pluginInstance(instance) != FALSE;
  host.LoadTranslations();

  QWidget* winWidget = host.createWinWidget(pageWindow, nullptr, 0);
  KXScannerQTModule* module = nullptr;
  try {
    module = new KXScannerQTModule(nullptr, winWidget, userData, page, callback);
  } catch (...) {
    delete winWidget;
    return FALSE;
  }
  module->move(0, 0);
  host.showWinWidget(winWidget);
  HWND widgetWindow = host.winWidgetWindow(winWidget);
  HWND sheet = GetParent(pageWindow);
  FitSheet(sheet, pageWindow, widgetWindow);

  QString guid = QString::fromStdWString(device);
  module->setGuid(guid);
  if (sheet != nullptr) SetWindowTextW(sheet, module->WindowTitleText().toStdWString().c_str());
  // The pointer is null here when the HAL's class could not be created.
  module->setModule_Instance(host.m_pHAL);
  if (module->HasAppsSettings()) module->UpdateAppsSettings();
  if (module->DriversForm() != nullptr) module->LoadDriverSettingsPage();

  // From here on ApplyChanges and DestroyHWPropPage can find the page.
  host.m_pages.push_back(module);
  // Measured again because FitSheet may have enlarged the sheet. The widget window is made 200
  // larger each way, so a 500 by 600 sheet gives 700 by 800; without a sheet it is 200 by 200.
  RECT S = WindowRect(sheet);
  SetWindowPos(widgetWindow, nullptr, 0, 0, (S.right - S.left) + 200, (S.bottom - S.top) + 200,
               SWP_NOMOVE | SWP_NOZORDER);
  module->show();
  return TRUE;
}

BOOL ApplyChanges(int page) {
  // Pages without changes are left alone. The module's own result is not passed on: the answer is
  // TRUE in every case.
  for (KXScannerQTModule* module : PropertyPageHost::Instance().m_pages)
    if (module->PageIndex() == page && module->IsChanged()) module->ApplyChanges();
  return TRUE;
}

void DestroyHWPropPage(int page) {
  PropertyPageHost& host = PropertyPageHost::Instance();
  // With no pages left, the shared objects have already been given up by an earlier call, so
  // repeated calls do nothing.
  if (host.m_pages.empty()) return;
  bool destroyed = false;
  // In Explorer before Vista a single call removes all pages, whatever index it names.
  if (IsExplorerBeforeVista()) {
    for (KXScannerQTModule* module : host.m_pages) DestroyPage(module);
    host.m_pages.clear();
    destroyed = true;
  } else {
    auto it = std::find_if(host.m_pages.begin(), host.m_pages.end(),
                           [page](KXScannerQTModule* module) { return module->PageIndex() == page; });
    if (it != host.m_pages.end()) {
      KXScannerQTModule* module = *it;
      // Taken off the list before it is deleted, so the list never holds a dead pointer.
      host.m_pages.erase(it);
      DestroyPage(module);
      destroyed = true;
    }
  }
  // The application and the HAL are shared, so they go only with the last page, after its widgets
  // are gone.
  if (!destroyed || !host.m_pages.empty()) return;
  if (QCoreApplication::instance() != nullptr && host.m_bApplicationCreated) host.DropApplication();
  if (host.m_pHAL != nullptr) {
    LONG status = 0;
    // The order is unlock, close, release: the first two still need the live interface. Their
    // results are ignored, so the release happens regardless.
    host.m_pHAL->raw_UnlockScanner(&status);
    BSTR out = nullptr;
    VARIANT bufIn, bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    host.m_pHAL->raw_Control(ZELHAL_CC_CLOSE, nullptr, &out, &bufIn, &bufOut);
    SysFreeString(out);
    VariantClear(&bufIn);
    VariantClear(&bufOut);
    host.m_pHAL->Release();
    // Clearing the pointer makes the next CreateHWPropPage open the device again and keeps the
    // host's destructor from releasing it twice.
    host.m_pHAL = nullptr;
  }
}

}  // extern "C"
