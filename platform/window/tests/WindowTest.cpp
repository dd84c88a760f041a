/*
 * Checks the window table through its public calls on a small family of windows built anew for
 * each test. Places are compared in screen coordinates, so a wrong client offset or parent link
 * shows up as a shifted rectangle. The table is shared by the whole process, so each test has to
 * remove its windows and release the update lock.
 */
#include <gtest/gtest.h>

#include "platform/window/Window.h"

namespace {

using lmn45::platform::window::CreateTableWindow;

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// On failure it records the error and returns an all-zero rectangle, so the test goes on.
RECT Rect(HWND window) {
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(window, &rect));
  return rect;
}

// A sheet at (100, 50) with a client area 4, 24 inside, a tab control, a page in it and a button.
class WindowTable : public ::testing::Test {
 protected:
  // The sheet comes first because the others name it as their parent. Its client area starts at
  // (104, 74) on the screen, and the tab control, page and button count from there.
  void SetUp() override {
    sheet = CreateTableWindow(nullptr, {100, 50, 500, 450}, {4, 24}, L"#32770", 0, L"Sheet");
    tab = CreateTableWindow(sheet, {7, 7, 307, 307}, {0, 0}, kTabControlClass, 0x3020, L"");
    page = CreateTableWindow(sheet, {11, 29, 301, 301}, {0, 0}, L"#32770", 0, L"");
    ok = CreateTableWindow(sheet, {100, 320, 175, 343}, {0, 0}, L"Button", IDOK, L"OK");
  }
  void TearDown() override {
    // Clears a lock that a failed test may have left behind, which would make the next test's lock
    // fail.
    LockWindowUpdate(nullptr);
    DestroyWindow(sheet);
  }
  HWND sheet, tab, page, ok;
};

TEST_F(WindowTable, PlacesChildrenInTheParentsClientArea) {
  EXPECT_EQ(GetParent(page), sheet);
  EXPECT_EQ(GetParent(sheet), nullptr);
  EXPECT_TRUE(Rect(sheet) == (RECT{100, 50, 500, 450}));
  // The page is 290 by 272: 104 + 11 = 115 and 74 + 29 = 103 for the corner, then 405 and 375
  // opposite.
  EXPECT_TRUE(Rect(page) == (RECT{115, 103, 405, 375}));
  POINT point{10, 20};
  ASSERT_TRUE(ClientToScreen(page, &point));
  EXPECT_EQ(point.x, 125);
  EXPECT_EQ(point.y, 123);

  struct Case {
    const char* name;
    int x, y, cx, cy;
    UINT flags;
    RECT sheetAfter, pageAfter;
  } cases[] = {
      {"size only", 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER, {100, 50, 700, 550}, {115, 103, 405, 375}},
      {"move only, children follow", 10, 20, 0, 0, SWP_NOSIZE, {10, 20, 610, 520}, {25, 73, 315, 345}},
      {"both", 0, 0, 50, 60, 0, {0, 0, 50, 60}, {15, 53, 305, 325}},
  };
  // The cases build on each other: the second keeps the 600 by 500 size set by the first. The last
  // makes the sheet smaller than its page, whose rectangle is still not clipped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetWindowPos(sheet, nullptr, c.x, c.y, c.cx, c.cy, c.flags));
    EXPECT_TRUE(Rect(sheet) == c.sheetAfter);
    EXPECT_TRUE(Rect(page) == c.pageAfter);
  }
}

TEST_F(WindowTable, FindsControlsAndTheTabControl) {
  EXPECT_EQ(GetDlgItem(sheet, IDOK), ok);
  SetLastError(0);
  EXPECT_EQ(GetDlgItem(sheet, IDHELP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)), tab);
  // WM_USER is 0x400 and 116 is 0x74.
  EXPECT_EQ(PSM_GETTABCONTROL, 0x474u);
  // The page has the sheet's class but no children, so there is no tab control to answer.
  EXPECT_EQ(SendMessageW(page, PSM_GETTABCONTROL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(sheet, WM_USER, 0, 0), 0);
}

TEST_F(WindowTable, LocksOneWindowAtATime) {
  EXPECT_TRUE(LockWindowUpdate(sheet));
  EXPECT_EQ(lmn45::platform::window::LockedWindow(), sheet);
  EXPECT_FALSE(LockWindowUpdate(page));
  EXPECT_TRUE(LockWindowUpdate(nullptr));
  EXPECT_EQ(lmn45::platform::window::LockedWindow(), nullptr);
  EXPECT_TRUE(RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE));
  EXPECT_EQ(lmn45::platform::window::RedrawCount(sheet), 1);
}

TEST_F(WindowTable, TextsHooksAndDestruction) {
  wchar_t text[6];
  // Eighteen characters, so the six-place buffer gets the first five and a terminator.
  ASSERT_TRUE(SetWindowTextW(sheet, L"Scanner Properties"));
  EXPECT_EQ(GetWindowTextW(sheet, text, 6), 5);
  EXPECT_STREQ(text, L"Scann");
  int calls = 0;
  // A lambda without captures converts to the plain function pointer, so the counter travels
  // through the context.
  lmn45::platform::window::SetWindowChangeHook(
      page, [](HWND, void* context) { ++*static_cast<int*>(context); }, &calls);
  SetWindowPos(sheet, nullptr, 1, 1, 0, 0, SWP_NOSIZE);  // a parent's move moves the page
  ShowWindow(page, 0);
  // One call comes from the sheet's move and one from hiding the page; the text was set before the
  // hook.
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(IsWindowVisible(page));
  EXPECT_EQ(SetWindowLongPtrW(page, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongPtrW(page, GWLP_USERDATA), 42);
  ASSERT_TRUE(DestroyWindow(page));
  EXPECT_FALSE(IsWindow(page));
  EXPECT_TRUE(IsWindow(sheet));
  SetLastError(0);
  // The null rectangle does no harm, since the dead handle is found first and sets the error.
  EXPECT_FALSE(GetWindowRect(page, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 3);
}

}  // namespace
