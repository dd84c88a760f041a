// The XML settings store: one document with a cursor (context and current node) and the
// selection of the last path, addressed by XPath 1.0, on libxml2.
//
//   MSXML6StoreSTL store;
//   if (store.ParseXML(text) && store.SeekRootNode()) {
//     int value = store.GetInt(L"//Brightness/Range/Value", -1);
//     store.SetString(L"/Result/ErrorCode", L"0");
//     std::wstring xml;
//     store.GetXML(xml);
//   }
//
// Failures are reported by the results only (false, 0, null or the given default).
#pragma once

#include "common/xml/MSXML6Root.h"
#include "common/xml/MSXML6StoreBSTR.h"
#include "common/xml/MSXML6StoreBase.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "common/xml/MSXML6StoreTmpl.h"
#include "common/xml/XmlStoreRoot.h"
#include "common/xml/XmlStoreTmpl.h"
