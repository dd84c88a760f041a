// The documents that the module itself answers: the result document of every Control call and
// every failing Read, the device list and the namespace list.
#pragma once

#include <list>
#include <string>

#include "platform/base/WinTypes.h"

// The text of a result code. Codes outside the module's own table take the device's text of
// the code when a device object took part in the call, else "Unknown Error Code".
std::wstring ResultDescription(DWORD dwError, bool bHasDevice);
// "<Result><ErrorCode>code</ErrorCode><Description>text</Description></Result>".
std::wstring BuildErrorXml(DWORD dwError, bool bHasDevice);

// The DeviceList document of the model's attached scanners, in discovery order.
std::wstring BuildDeviceListXml(const std::list<std::wstring>& paths);

// The vendor schema namespace base and the four namespace URIs, in the order Scanner,
// ZELTypes, Transform, Document.
extern const wchar_t kSchemaNamespaceBase[];
std::wstring SchemaNamespaceUri(int index);
// The resource id of the schema of each namespace, in the same order.
UINT SchemaResourceId(int index);
constexpr int kSchemaNamespaceCount = 4;
std::wstring BuildNamespaceListXml();
