// What the metadata tests share: the template from the test program's own resource 120, a
// current-settings document with a front and a back image source, a window and the XPath reads.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "lld/driver/metadata/MetaData.h"

namespace lmn45::lld::metadata::testing {

// XML resource 120 of the test program, decoded; empty when it is missing or lacks the mark.
std::wstring LoadTemplate();

// A current-settings document of the ADF source with image sources Front1 and Back1, each with
// one set stream (type "Mono", "Gray" or "Color"), Frame Left and Top in mils, and optionally
// the VRS gamma table on.
std::wstring CurrentSettings(const std::wstring& streamType, bool gammaOn = false, int bitDepth = -1);

// A window: resolutions, image composition, line count (24 bits), duplex bit, compression.
AvisionWindowDesc Window(WORD resolution, BYTE imageComp, DWORD lines, bool duplex, BYTE compressType = 0);

// What a job of a test makes its documents from: the template and the current settings,
// kept for the job's life.
class JobInput {
 public:
  // The template is compiled and the settings text takes a new stamp.
  JobInput(const std::wstring& templateXml, std::wstring current);
  MetaDataJob Job() const;

 private:
  std::shared_ptr<const MetaDataTemplate> m_template;
  std::wstring m_current;
  ULONGLONG m_stamp;
};

// The parsed result document.
class ResultDocument {
 public:
  explicit ResultDocument(BSTR text);
  bool Ok() const { return m_ok; }
  std::wstring Text(const std::wstring& xpath) const;
  bool Has(const std::wstring& xpath) const;
  int Count(const std::wstring& xpath) const;

 private:
  std::wstring m_xml;
  bool m_ok = false;
};

}  // namespace lmn45::lld::metadata::testing
