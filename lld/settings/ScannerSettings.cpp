/*
 * Fits the engine's conversion to one model. The inquiry values are put in place during Init,
 * before the first conversion. For each source the engine's conversion runs first and the finished
 * window record is corrected afterwards, so the limits see the final resolution, length and
 * compression.
 */
#include "lld/settings/ScannerSettings.h"

#include <string>

CScannerSettings::CScannerSettings() { SetLogDisplayName(LOGNAME_SCANNER_SETTINGS); }

CScannerSettings::~CScannerSettings() = default;

// The table type 0x80 makes IsGamma16Bit false, which gives one byte per gamma entry.
void CScannerSettings::AdjustInquiryData(AvisionInq& inq) {
  inq.ASICShadingTableType = LMN45_ASIC_SHADING_TABLE_TYPE;
  inq.ExtWord165 = LMN45_OVERSCAN_WIDTH_LIMIT;
}

bool CScannerSettings::ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc, BYTE* pbyGamma,
                                                     WORD* pMatrix, DWORD& ulTruncLenHead, DWORD& ulTruncLenTail) {
  std::wstring source;
  // Read before the engine's conversion, which may move the context; the JPG query below needs
  // this source's path.
  if (!GetNodeXPath(store, source)) return false;
  if (!CScannerSettings_AV::ConvertXmlToSettingsForSource(store, desc, pbyGamma, pMatrix, ulTruncLenHead,
                                                          ulTruncLenTail)) {
    return false;
  }
  // Fragile-paper handling is not offered above 300 dpi.
  if (desc.XRes > 300) desc.UseTrans &= static_cast<BYTE>(~0x40);
  // A 300-dpi JPEG page longer than the engine's JPEG buffer is cut to the longest it can take.
  constexpr DWORD kJPEGLengthCap = 0x3FF40;
  // The length is compared rounded down to a multiple of four: 0x3FF43 still passes as 0x3FF40,
  // and 0x3FF44 is the first to be cut.
  if (desc.XRes == 300 && desc.CompressType != 0 && (desc.Length & ~3u) > kJPEGLengthCap) {
    const std::wstring jpg =
        source + L"//Item[@Name=\"Stream\"][@IsSet='true']//Compressions/Enum/Value[.='JPG' and @IsCurrent='true']";
    if (store.SetContext(jpg.c_str())) {
      desc.Length = kJPEGLengthCap;
      // The line count is split over two fields: 1 and 0xFFA0 stand for 0x1FFA0, twice the 0xFFD0
      // of the other branch. That 0xFFD0 is a quarter of the capped length, so these values must
      // change together with the cap.
      if ((desc.SetCapEx1 & 0x10) != 0) {
        desc.LineNum = 0xFFA0;
        desc.HiByteLineNum = 1;
      } else {
        desc.LineNum = 0xFFD0;
        desc.HiByteLineNum = 0;
      }
    } else {
      // The record is compressed but JPG is not the stream's current choice: compression is
      // switched off and the length stays uncut.
      desc.CompressType = 0;
    }
  }
  return true;
}
