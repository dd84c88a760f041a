/*
 * Builds the module's XML answers by joining strings. An error document pairs a code with its
 * text, looked up first in a fixed table. Namespaces and schema resources share one index, so a
 * namespace matched by its URI leads straight to its schema.
 */
#include "lld/driver/ResultXml.h"

#include "common/utils/WinUtils.h"
#include "lld/transport/protocol/LLDError.h"

namespace {

struct ResultText {
  DWORD code;
  const wchar_t* text;
};

// The module's own texts; every other code is described by the device or not at all.
constexpr ResultText kResultTexts[] = {
    {LLD_ERR_PAPER_JAM, L"An item is jammed in the scanner."},
    {LLD_ERR_ADF_CABLE, L"The ADF cable is not securely plugged into the base of the scanner."},
    {LLD_ERR_CANNOT_CONNECT, L"Cannot connect to the scanner."},
    {LLD_ERR_TIMEOUT, L"The scanner did not respond within a specified time period."},
    {LLD_ERR_UNEXPECTED, L"The LLD has stopped responding or an unexpected error has occurred."},
    {LLD_ERR_INVALID_HANDLE, L"An invalid device handle has been passed to the LLD."},
    {LLD_ERR_INVALID_XML, L"An invalid XML string has been passed to the LLD."},
    {LLD_ERR_INVALID_PARAMETER, L"An LLD function has received an invalid parameter."},
    {LLD_ERR_INVALID_XML_VALUE, L"An XML string has an invalid value."},
    {LLD_ERR_WRONG_SEQUENCE, L"Wrong command sequence"},
    {LLD_ERR_IN_USE, L"The scanner is in use by another application."},
    {LLD_ERR_OUT_OF_MEMORY, L"The LLD cannot allocate enough memory to complete the operation."},
    {LLD_ERR_NOT_IMPLEMENTED, L"The requested function is not implemented in the LLD."},
    {LLD_ERR_LAMP_WARMING_UP, L"The scanner lamp is warming up."},
    {LLD_ERR_SETTINGS_ADJUSTED,
     L"The LLD accepted the settings but at least one value was adjusted to an allowed value."},
};

// Paired by index with kSchemaResourceIds: index 1 is ZELTypes with resource 121. A new namespace
// needs an entry in both arrays and a higher kSchemaNamespaceCount; a raised count alone would
// still compile and leave a null suffix.
constexpr const wchar_t* kNamespaceSuffixes[kSchemaNamespaceCount] = {
    L"/xmlschemas/1.0/Scanner", L"/xmlschemas/1.0/ZELTypes", L"/xmlschemas/1.0/Transform",
    L"/xmlschemas/1.0/Document"};
constexpr UINT kSchemaResourceIds[kSchemaNamespaceCount] = {126, 121, 123, 125};

}  // namespace

const wchar_t kSchemaNamespaceBase[] = L"http://www.kestrelon.com";

std::wstring ResultDescription(DWORD dwError, bool bHasDevice) {
  for (const ResultText& entry : kResultTexts) {
    if (entry.code == dwError) return entry.text;
  }
  // DeviceErrorText gets only the code; bHasDevice just decides whether it is asked at all.
  return bHasDevice ? DeviceErrorText(dwError) : std::wstring(L"Unknown Error Code");
}

std::wstring BuildErrorXml(DWORD dwError, bool bHasDevice) {
  std::wstring code;
  // Printed as unsigned, so a code with its top bit set does not turn negative.
  FormatToWString(code, L"%u", dwError);
  // The description is inserted without escaping, so the texts must not contain "&" or "<".
  return L"<Result><ErrorCode>" + code + L"</ErrorCode><Description>" + ResultDescription(dwError, bHasDevice) +
         L"</Description></Result>";
}

std::wstring BuildDeviceListXml(const std::list<std::wstring>& paths) {
  std::wstring xml = L"<DeviceList ScannerModel=\"LMN45\">\r\n";
  int index = 0;
  for (const std::wstring& path : paths) {
    std::wstring id;
    // The ID is the position in this list, from 0, and so can differ for the same scanner in a
    // later list.
    FormatToWString(id, L"%d", index++);
    // CDATA lets the "&" characters of a device path stand as they are.
    xml += L"\t<DeviceID ID=\"" + id + L"\"><![CDATA[" + path + L"]]></DeviceID>\r\n";
  }
  xml += L"</DeviceList>";
  return xml;
}

// The caller keeps index within 0 to 3, as the loops up to kSchemaNamespaceCount do.
std::wstring SchemaNamespaceUri(int index) { return std::wstring(kSchemaNamespaceBase) + kNamespaceSuffixes[index]; }

UINT SchemaResourceId(int index) { return kSchemaResourceIds[index]; }

std::wstring BuildNamespaceListXml() {
  std::wstring xml = L"<NamespaceList>";
  for (int i = 0; i < kSchemaNamespaceCount; ++i) {
    // The padding spaces lie outside the Namespace elements, so they are not part of a URI.
    xml += L"         <Namespace>" + SchemaNamespaceUri(i) + L"</Namespace>";
  }
  xml += L"       </NamespaceList>";
  return xml;
}
