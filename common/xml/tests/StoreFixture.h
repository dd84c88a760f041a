// What the store tests share: a root of their own, a published log object, and short forms
// for reading a store.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/log/testing/FakeLog.h"
#include "common/xml/XmlStore.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : published(&log) {}

  // The store parsed from text and standing on its root element.
  void Load(const wchar_t* text) {
    ASSERT_TRUE(store.ParseXML(text)) << "cannot parse the fixture";
    ASSERT_TRUE(store.SeekRootNode());
  }
  std::wstring Xml() {
    std::wstring xml;
    EXPECT_TRUE(store.GetXML(xml));
    return xml;
  }
  std::wstring Name() {
    std::wstring name;
    EXPECT_TRUE(store.GetCurrentNodeName(name));
    return name;
  }
  std::wstring Text() {
    std::wstring text;
    EXPECT_TRUE(store.GetText(text));
    return text;
  }

  TempRoot root;
  FakeLog log;
  PublishedLog published;
  MSXML6StoreSTL store;
};

}  // namespace lmn45::testing
