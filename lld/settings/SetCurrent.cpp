// Validation of a client's settings document against the supported document: every choice is
// checked and copied into a working copy, which replaces the supported document only when
// nothing was fatally wrong.
#include <cmath>
#include <cstdint>
#include <string>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsBase.h"
#include "lld/settings/StoreText.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/WideFormat.h"

namespace {

// The one code that does not refuse the request: it waits in m_result while the passes go on,
// whereas the other three are returned at once and end the call.
constexpr DWORD kAdjusted = LLD_ERR_SETTINGS_ADJUSTED;
constexpr DWORD kInvalidXml = LLD_ERR_INVALID_XML;
constexpr DWORD kInvalidValue = LLD_ERR_INVALID_XML_VALUE;
constexpr DWORD kUnexpected = LLD_ERR_UNEXPECTED;
constexpr int64_t kMillion = 1000000;

// Nth(L"//Enum", 2) gives "(//Enum)[2]". The parentheses make the index count over the whole
// document; without them XPath would count within each parent.
std::wstring Nth(const wchar_t* xpath, int index) {
  wchar_t number[16];
  FormatCLocale(number, 16, L"%d", index);
  return L"(" + std::wstring(xpath) + L")[" + number + L"]";
}

// Selects by position, from 1, among child elements of whatever name, so callers can walk a list
// until SetContext fails.
std::wstring Child(const std::wstring& path, int index) {
  wchar_t number[16];
  FormatCLocale(number, 16, L"%d", index);
  return path + L"/*[" + number + L"]";
}

bool AttributeIs(MSXML6StoreSTL& store, const wchar_t* name, const wchar_t* value) {
  std::wstring text;
  return ReadAttribute(store, name, text) && text == value;
}

// A settings number in millionths; out-of-range magnitudes are clamped first, so that the
// conversion to 64 bits is always defined, and "nan" reads as below every minimum.
int64_t ToMillionths(const std::wstring& text) {
  // Text that does not start with a number counts as 0.
  const double scaled = TextToDouble(text, 0.0) * 1e6;
  if (std::isnan(scaled)) return INT64_MIN / 4;
  // With both operands held within 4.0e18, the difference v - lo in RangePass is at most 8.0e18
  // and still fits in 64 bits.
  constexpr double kLimit = 4.0e18;
  if (scaled > kLimit) return static_cast<int64_t>(kLimit);
  if (scaled < -kLimit) return -static_cast<int64_t>(kLimit);
  // Rounded to the nearest millionth: "2.3" must not become 2.299999 through binary fractions.
  return std::llround(scaled);
}

// 6 minus the trailing zeros of the fraction in millionths; 6 for an integral number.
int Decimals(int64_t millionths) {
  // For 0.25 the fraction is 250000; four zeros are stripped, leaving 25 and a result of 2. The
  // remainder takes the sign of the dividend, hence the negation that follows.
  int64_t fraction = millionths % kMillion;
  if (fraction < 0) fraction = -fraction;
  if (fraction == 0) return 6;
  int decimals = 6;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }
  return decimals;
}

std::wstring FormatInt64(int64_t value) {
  wchar_t text[32];
  FormatCLocale(text, 32, L"%I64d", static_cast<LONGLONG>(value));
  return text;
}

// The validation passes of one SetCurrent call over the working copy and the client's store.
class CSetCurrentPasses {
 public:
  CSetCurrentPasses(CZELScannerSettingsBase& settings, MSXML6StoreSTL& copy, MSXML6StoreSTL& client,
                    MSXML6StoreBSTR& supported)
      : m_settings(settings), m_copy(copy), m_client(client), m_supported(supported) {}

  DWORD Run();
  DWORD Result() const { return m_result; }
  int SleepTime() const { return m_nSleep; }
  int OffTime() const { return m_nOff; }
  void TrayEjectRule();

 private:
  // 1 located (the copy's context is the node), 0 not located, -1 refused client path.
  int Locate(std::wstring& path);
  DWORD EnumPass();
  DWORD ListPass();
  DWORD RangePass();
  DWORD FramePass();
  DWORD FrameLimits(const std::wstring& framePath, int64_t& width, int64_t& maxLen, int64_t& minWidth,
                    int64_t& minLength);
  DWORD GammaPass();
  DWORD MatrixPass();
  DWORD PrinterEscPass();
  DWORD VireonPass();
  DWORD TimerPass();
  // Leaves m_result alone; the caller has to return the code for the failure to take effect.
  DWORD Fail(DWORD code, const wchar_t* format, const std::wstring& what) {
    LOG_ERROR_OF(m_settings, format, what.c_str());
    return code;
  }
  // For values that were replaced by an acceptable one. It logs like a failure, but the pass
  // continues.
  void Adjusted(const wchar_t* format, const std::wstring& what) {
    LOG_ERROR_OF(m_settings, format, what.c_str());
    m_result = kAdjusted;
  }

  CZELScannerSettingsBase& m_settings;
  MSXML6StoreSTL& m_copy;
  MSXML6StoreSTL& m_client;
  // Read only by FrameLimits, which counts the image sources set there before this request takes
  // effect.
  MSXML6StoreBSTR& m_supported;
  // Either 0 or kAdjusted, and it never goes back to 0.
  DWORD m_result = 0;
  // Minutes found by TimerPass; -1 means the copy has no such timer, and SetCurrent then leaves
  // that power time untouched.
  int m_nSleep = -1;
  int m_nOff = -1;
};

// Expects the client's context on the node to look up. Callers go on reading relative to that node
// afterwards, and path receives the expression they use for the copy.
int CSetCurrentPasses::Locate(std::wstring& path) {
  if (!m_settings.GetNodeXPath(m_client, path)) return -1;
  if (m_copy.SetContext(path.c_str())) return 1;
  LOG_INFO_OF(m_settings, L"SetCurrent skipping %s", path.c_str());
  return 0;
}

// Plain braces instead of the usual do-while, because continue has to reach the caller's own loop.
// Use it only directly inside such a loop, in a function that returns DWORD.
#define LOCATE_OR_SKIP(path)                     \
  {                                              \
    const int located = Locate(path);            \
    if (located < 0) return kInvalidXml;         \
    if (located == 0) continue;                  \
  }

// For every Enum of the client, finds which value of the copy should be current and then rewrites
// the IsCurrent marks. The Enum is selected again by index each round, since the inner loops move
// the client's context.
DWORD CSetCurrentPasses::EnumPass() {
  for (int i = 1; m_client.SetContext(Nth(L"//Enum", i).c_str()); ++i) {
    const std::wstring clientEnum = Nth(L"//Enum", i);
    std::wstring path;
    LOCATE_OR_SKIP(path);
    // An Enum without values is an internal error when it is the supported document's and invalid
    // XML when it is the client's.
    if (!m_copy.SetContext(Child(path, 1).c_str())) {
      return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML - %s", path);
    }
    if (!m_client.SetContext(Child(clientEnum, 1).c_str())) {
      return Fail(kInvalidXml, L"SetCurrent failed because of bad Enum (no items)- %s", path);
    }
    int chosen = 0;  // index of the copy's value that becomes current
    for (int k = 1; m_client.SetContext(Child(clientEnum, k).c_str()); ++k) {
      if (!AttributeIs(m_client, L"IsCurrent", L"true")) continue;
      // The first marked value that is on offer wins; a further marked one is reported and
      // ignored.
      if (chosen != 0) {
        Adjusted(L"SetCurrent failed because of bad Enum (more then one current value)- %s", path);
        break;
      }
      std::wstring valuePath;
      // An unknown Enum is skipped, but inside a known one a current value whose path is not in
      // the copy is fatal.
      if (Locate(valuePath) != 1) {
        return Fail(kInvalidXml, L"SetCurrent failed because of bad Enum (bad tag)- %s", path);
      }
      std::wstring text;
      if (!m_client.GetText(text)) {
        return Fail(kInvalidXml, L"SetCurrent failed because of bad Enum (bad value)- %s", path);
      }
      // Finding the path shows only that such a node exists; the exact text decides which position
      // is meant. Without a match chosen stays 0 and the search goes on with the client's next
      // marked value.
      for (int j = 1; m_copy.SetContext(Child(path, j).c_str()); ++j) {
        std::wstring offered;
        if (m_copy.GetText(offered) && offered == text) {
          chosen = j;
          break;
        }
      }
    }
    if (chosen == 0) {
      Adjusted(L"SetCurrent failed because of bad Enum (no current value)- %s", path);
      // Falls back to the first value that has an IsDefault attribute, whatever its content. If
      // none has one, chosen stays 0 and the loop below removes every IsCurrent mark.
      for (int j = 1; chosen == 0 && m_copy.SetContext(Child(path, j).c_str()); ++j) {
        std::wstring mark;
        if (ReadAttribute(m_copy, L"IsDefault", mark)) chosen = j;
      }
    }
    // Only the marks move: a value that stays current keeps its attribute where it stands.
    for (int j = 1; m_copy.SetContext(Child(path, j).c_str()); ++j) {
      if (j == chosen) {
        m_copy.SetAttribute(L"IsCurrent", L"true");
      } else {
        m_copy.RemoveAttribute(L"IsCurrent");
      }
    }
  }
  return 0;
}

// Works in two steps: the client's items put temporary tags on the copy's items, then the tags are
// turned into IsSet and IsSelected marks. Unlike an Enum, a List may have several set items.
DWORD CSetCurrentPasses::ListPass() {
  // Items chosen by the client are tagged first, so that the marks of an unchanged item stay
  // where they stand.
  constexpr wchar_t kSetTag[] = L"lmn45.set";
  // The tags must not reach the stored document; the last loop over the items removes each one it
  // finds.
  constexpr wchar_t kSelectedTag[] = L"lmn45.selected";
  for (int i = 1; m_client.SetContext(Nth(L"//List", i).c_str()); ++i) {
    const std::wstring clientList = Nth(L"//List", i);
    // A client list without items is no request to clear anything: the copy's marks stay as they
    // are.
    if (!m_client.SetContext(Child(clientList, 1).c_str())) continue;
    // The check above moved the context to the first item, and Locate needs it on the list.
    m_client.SetContext(clientList.c_str());
    std::wstring path;
    LOCATE_OR_SKIP(path);
    if (!m_copy.SetContext(Child(path, 1).c_str())) continue;
    bool anySet = false;
    for (int k = 1; m_client.SetContext(Child(clientList, k).c_str()); ++k) {
      const bool isSet = AttributeIs(m_client, L"IsSet", L"true");
      std::wstring name;
      ReadAttribute(m_client, L"Name", name);
      // Only items with one of these three names can be selected; IsSelected on another item is
      // ignored.
      const bool selected = (name == L"Stream" || name == L"ImageSource" || name == L"DocumentSource") &&
                            AttributeIs(m_client, L"IsSelected", L"true");
      if (!isSet && !selected) continue;
      std::wstring itemPath;
      const int located = Locate(itemPath);
      if (located < 0) return kInvalidXml;
      if (isSet) {
        // A set item has to exist in the copy. One that is merely selected and not found is passed
        // over without an error.
        if (located == 0) return Fail(kInvalidXml, L"SetCurrent failed because of bad List (bad tag)- %s", path);
        std::wstring id;
        // The ID is required, though its value is not used here.
        if (!ReadAttribute(m_client, L"ID", id)) {
          return Fail(kInvalidXml, L"SetCurrent failed because of bad List (no ID)- %s", path);
        }
        m_copy.SetAttribute(kSetTag, L"1");
        anySet = true;
      }
      if (selected && located == 1) m_copy.SetAttribute(kSelectedTag, L"1");
    }
    // With nothing set by the client, the first item marked IsSetByDefault is taken. This does not
    // count as an adjustment, so the result stays as it was.
    if (!anySet && m_copy.SetContext((path + L"/*[@IsSetByDefault][1]").c_str())) {
      m_copy.SetAttribute(kSetTag, L"1");
    }
    for (int j = 1; m_copy.SetContext(Child(path, j).c_str()); ++j) {
      // A missing tag removes the mark. If A was set and the client sets only B, B gains IsSet and
      // A loses it.
      for (const auto& [tag, mark] : {std::pair{kSetTag, L"IsSet"}, std::pair{kSelectedTag, L"IsSelected"}}) {
        std::wstring tagged;
        if (ReadAttribute(m_copy, tag, tagged)) {
          m_copy.SetAttribute(mark, L"true");
          m_copy.RemoveAttribute(tag);
        } else {
          m_copy.RemoveAttribute(mark);
        }
      }
    }
  }
  return 0;
}

// Compares in whole millionths, so that the step test is an exact integer remainder. An acceptable
// value is stored as the client's own text, and only a replaced one is formatted anew.
DWORD CSetCurrentPasses::RangePass() {
  for (int i = 1; m_client.SetContext(Nth(L"//Range", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    // From here on the copy's context is the Value node, which the attribute reads and the final
    // SetText both rely on. The client's context is still on the Range.
    if (!m_copy.SetContext(L"Value")) {
      return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML - %s", path);
    }
    std::wstring minimum;
    std::wstring maximum;
    std::wstring step;
    if (!ReadAttribute(m_copy, L"Minimum", minimum)) {
      return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML(Min) - %s", path);
    }
    if (!ReadAttribute(m_copy, L"Maximum", maximum)) {
      return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML(Max) - %s", path);
    }
    if (!ReadAttribute(m_copy, L"Step", step)) {
      return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML(Step) - %s", path);
    }
    std::wstring text;
    if (!ReadText(m_client, L"Value", text) || text.empty()) {
      return Fail(kInvalidXml, L"SetCurrent failed because of bad Range (no value)- %s", path);
    }
    const int64_t v = ToMillionths(text);
    const int64_t lo = ToMillionths(minimum);
    const int64_t hi = ToMillionths(maximum);
    const int64_t st = ToMillionths(step);
    // Values below the minimum are left out because the remainder is meant for distances from it.
    // A step of 0 or less turns the grid test off.
    const bool offGrid = st > 0 && v >= lo && (v - lo) % st != 0;
    if (v < lo || v > hi || offGrid) {
      Adjusted(L"SetCurrent failed because of bad Range (value out of range)- %s", path);
      // Off-grid values go down to the next step: with minimum 0 and step 5, 12 becomes 0 + 5 * 2
      // = 10. The division is reached only when offGrid holds, so st is above 0 there.
      const int64_t replaced = v < lo ? lo : v > hi ? hi : lo + st * ((v - lo) / st);
      if (st % kMillion == 0 && lo % kMillion == 0) {
        text = FormatInt64(replaced / kMillion);
      } else {
        // Step 0.5 with minimum 1.25 needs max(1, 2) = 2 places. An integral operand counts as 6,
        // so step 0.5 with minimum 0 is written with six places.
        const int decimals = std::max(Decimals(st), Decimals(lo));
        wchar_t format[16];
        // Builds the format in a first step, such as "%#.2f" for two decimals, and the next call
        // applies it.
        FormatCLocale(format, 16, L"%%#.%df", decimals);
        wchar_t number[64];
        FormatCLocale(number, 64, format, static_cast<double>(replaced) / 1e6);
        text = number;
      }
    }
    if (!m_copy.SetText(text.c_str())) {
      return Fail(kUnexpected, L"SetCurrent failed because SetString failed- %s", path);
    }
  }
  return 0;
}

// Takes the limits from the document source that encloses the frame, found by cutting the path
// before "/ImageSources". On success the copy's context is back on the frame, as FramePass writes
// its edges by relative name.
DWORD CSetCurrentPasses::FrameLimits(const std::wstring& framePath, int64_t& width, int64_t& maxLen,
                                     int64_t& minWidth, int64_t& minLength) {
  const size_t cut = framePath.find(L"/ImageSources");
  if (cut == std::wstring::npos) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML - %s", framePath);
  }
  const std::wstring sourcePath = framePath.substr(0, cut);
  const std::wstring limits = sourcePath + L"/Limits";
  if (!m_copy.SetContext(limits.c_str())) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings XML - %s", framePath);
  }
  // An absent element leaves out unchanged, which is why the optional limits are preset before the
  // calls.
  auto number = [&](const wchar_t* name, int64_t& out) {
    std::wstring text;
    if (!ReadText(m_copy, (limits + L"/" + name).c_str(), text)) return false;
    out = _wtoi(text.c_str());
    return true;
  };
  // Read from the copy, so EnumPass must have run before: only then is the current resolution the
  // one this request asks for.
  const int64_t res = m_copy.GetInt((framePath + L"/../Resolutions/Enum/Value[@IsCurrent=\"true\"]").c_str(), 0);
  if (!number(L"Width", width)) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings(Frame.Width) - %s", framePath);
  }
  int64_t longLength = -1;
  const bool hasLongLength = number(L"LongLength", longLength);
  int64_t lines = 0;
  int64_t atDpi = 0;
  maxLen = -1;
  if (res != 0 && number(L"LongLengthLines", lines)) {
    // The scan line limit becomes a length in thousandths: 6000 lines at resolution 300 give
    // 20000, at 600 only 10000. LongLength can lower this further.
    maxLen = lines * 1000 / res;
    if (hasLongLength && longLength < maxLen) maxLen = longLength;
  } else if (res != 0 && number(L"LongLengthAtDPI", atDpi)) {
    int setSources = 0;
    {
      CSavedContext keep(m_supported);
      const std::wstring set = sourcePath + L"/ImageSources/List/Item[@IsSet=\"true\"]";
      if (m_supported.SetContext(set.c_str())) {
        setSources = 1;
        while (m_supported.SeekNextMatch()) ++setSources;
      }
    }
    // GetAttributeInt reads from the current node, so the context has to be on LongLengthAtDPI
    // first.
    m_copy.SetContext((limits + L"/LongLengthAtDPI").c_str());
    const int64_t switchRes =
        m_copy.GetAttributeInt(setSources > 1 ? L"DuplexResolution" : L"SimplexResolution", 0);
    // With a switch resolution of 300, a resolution of 200 gets LongLength if there is one, while
    // 300 and above get LongLengthAtDPI.
    maxLen = res < switchRes ? (hasLongLength ? longLength : atDpi) : atDpi;
  } else if (hasLongLength) {
    maxLen = longLength;
  } else {
    // If Length is absent too, maxLen keeps its -1 and the test below refuses it.
    number(L"Length", maxLen);
  }
  if (maxLen <= 0) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings(Frame.Length) - %s", framePath);
  }
  if (!number(L"MinWidth", minWidth)) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings(Frame.MinWidth) - %s", framePath);
  }
  if (!number(L"MinLength", minLength)) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings(Frame.MinLength) - %s",
                framePath);
  }
  if (!m_copy.SetContext(framePath.c_str())) {
    return Fail(kUnexpected, L"SetCurrent failed because of bad Supported settings - %s", framePath);
  }
  return 0;
}

// Corrects the edges in a fixed order: Length is checked against the Top already corrected, and
// Width against the corrected Left. Moving a check ahead of its origin would measure it from a
// position that is not stored.
DWORD CSetCurrentPasses::FramePass() {
  for (int i = 1; m_client.SetContext(Nth(L"//Frame", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    int64_t width = 0;
    int64_t maxLen = 0;
    int64_t minWidth = 0;
    int64_t minLength = 0;
    if (const DWORD code = FrameLimits(path, width, maxLen, minWidth, minLength)) return code;
    // The client's edges in 64 bits: sums of edges near the 32-bit limit cannot wrap.
    auto edge = [&](const wchar_t* name) {
      // A missing edge reads as -1; for Top and Left that is always out of range, so they become
      // 0.
      std::wstring text;
      return ReadText(m_client, name, text) ? static_cast<int64_t>(_wtoi64(text.c_str())) : int64_t{-1};
    };
    int64_t top = edge(L"Top");
    int64_t left = edge(L"Left");
    int64_t length = edge(L"Length");
    int64_t frameWidth = edge(L"Width");
    auto write = [&](const wchar_t* name, int64_t value, const wchar_t* failure) -> DWORD {
      if (!m_copy.SetString(name, FormatInt64(value).c_str())) return Fail(kUnexpected, failure, path);
      return 0;
    };
    // The origin must leave room for the smallest frame: with maxLen 14000 and minLength 1000, a
    // Top of 13500 is above 13000 and becomes 0.
    if (top < 0 || top > maxLen - minLength) {
      Adjusted(L"SetCurrent failed because of bad Frame.Top value - %s", path);
      top = 0;
    }
    if (const DWORD code = write(L"Top", top, L"SetCurrent failed to set Frame.Top - %s")) return code;
    if (left < 0 || left > width - minWidth) {
      Adjusted(L"SetCurrent failed because of bad Frame.Left value - %s", path);
      left = 0;
    }
    if (const DWORD code = write(L"Left", left, L"SetCurrent failed to set Frame.Left - %s")) return code;
    if (length < minLength || top + length > maxLen) {
      Adjusted(L"SetCurrent failed because of bad Frame.Length value - %s", path);
      // A frame that is too long is cut at the limit: Top 5000 and Length 12000 with maxLen 14000
      // give 9000. One that is too short grows to the minimum.
      length = top + length > maxLen ? maxLen - top : minLength;
    }
    if (const DWORD code = write(L"Length", length, L"SetCurrent failed to set Frame.Length - %s")) return code;
    if (frameWidth < minWidth || left + frameWidth > width) {
      Adjusted(L"SetCurrent failed because of bad Frame.Width value - %s", path);
      frameWidth = left + frameWidth > width ? width - left : minWidth;
    }
    if (const DWORD code = write(L"Width", frameWidth, L"SetCurrent failed to set Frame.Width - %s")) return code;
    const std::wstring clientFrame = Nth(L"//Frame", i);
    for (const wchar_t* name : {L"Top", L"Left", L"Width", L"Length"}) {
      if (!m_client.SetContext((clientFrame + L"/" + name).c_str())) continue;
      std::wstring overScan;
      ReadAttribute(m_client, L"OverScan", overScan);
      // A missing or empty OverScan is written as "Off", whereas an unknown word leaves the copy's
      // attribute unchanged.
      if (overScan.empty()) overScan = L"Off";
      if (overScan != L"Off" && overScan != L"On" && overScan != L"Auto") continue;
      if (m_copy.SetContext((path + L"/" + name).c_str())) m_copy.SetAttribute(L"OverScan", overScan.c_str());
    }
  }
  return 0;
}

// Channels the client leaves out keep the copy's table. One that cannot be parsed refuses the
// whole request, as there is no nearest acceptable table to adjust to.
DWORD CSetCurrentPasses::GammaPass() {
  struct Channel {
    const wchar_t* name;
    const wchar_t* parseFailure;
    const wchar_t* setFailure;
  };
  static const Channel kChannels[] = {
      {L"Red", L"SetCurrent failed to parse Red Gamma table - %s", L"SetCurrent failed to set Red Gamma table - %s"},
      {L"Green", L"SetCurrent failed to parse Green Gamma table - %s",
       L"SetCurrent failed to set Green Gamma table - %s"},
      {L"Blue", L"SetCurrent failed to parse Blue Gamma table - %s", L"SetCurrent failed to set Blue Gamma table - %s"},
      {L"Gray", L"SetCurrent failed to parse Gray Gamma table - %s", L"SetCurrent failed to set Gray Gamma table - %s"},
  };
  for (int i = 1; m_client.SetContext(Nth(L"//Gamma/EightBit", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    for (const Channel& channel : kChannels) {
      std::wstring text;
      if (!ReadText(m_client, channel.name, text)) continue;
      // Parsed only as a check; the text itself is stored and the bytes are dropped.
      BYTE table[GAMMA_TABLE_SIZE];
      if (!m_settings.ParseGamma(text.c_str(), table)) return Fail(kInvalidValue, channel.parseFailure, path);
      if (!m_copy.SetString(channel.name, text.c_str())) return Fail(kUnexpected, channel.setFailure, path);
    }
  }
  return 0;
}

// Empty text keeps the copy's matrix. As with gamma, parsing serves as the check and the text is
// what gets stored.
DWORD CSetCurrentPasses::MatrixPass() {
  for (int i = 1; m_client.SetContext(Nth(L"//Matrix/TwelveBitMatrix", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    std::wstring text;
    if (!m_client.GetText(text) || text.empty()) continue;
    WORD matrix[9];
    if (!m_settings.ParseMatrix(text.c_str(), matrix)) {
      return Fail(kInvalidValue, L"SetCurrent failed to parse 3x3 Matrix - %s", path);
    }
    if (!m_copy.SetText(text.c_str())) return Fail(kUnexpected, L"SetCurrent failed to set 3x3 Matrix - %s", path);
  }
  return 0;
}

// The text is copied as it stands. Empty text is skipped, so it does not clear the copy's string.
DWORD CSetCurrentPasses::PrinterEscPass() {
  for (int i = 1; m_client.SetContext(Nth(L"//PrinterEscString", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    std::wstring text;
    if (!m_client.GetText(text) || text.empty()) continue;
    if (!m_copy.SetText(text.c_str())) return Fail(kUnexpected, L"SetCurrent failed to PrinterEscString - %s", path);
  }
  return 0;
}

// Replaces the whole node, not single values. The loop counts the client's nodes, so removing one
// from the copy does not shift the index.
DWORD CSetCurrentPasses::VireonPass() {
  for (int i = 1; m_client.SetContext(Nth(L"//VireonStreamRequestOption", i).c_str()); ++i) {
    std::wstring path;
    LOCATE_OR_SKIP(path);
    if (m_copy.RemoveNode()) m_copy.AppendCopy(&m_client);
  }
  return 0;
}

// Reads the copy, not the client, so it must follow RangePass, which has already brought the
// values into range.
DWORD CSetCurrentPasses::TimerPass() {
  // A timer that is present must read as a minute count; an absent one sets nothing.
  auto read = [&](const wchar_t* xpath, int& minutes) {
    if (!m_copy.SetContext(xpath)) return true;
    minutes = m_copy.GetTextInt(-1);
    if (minutes >= 0) return true;
    LOG_ERROR_OF(m_settings, L"SetCurrent failed because cannot find Timeout value in Supported settings");
    return false;
  };
  if (!read(L"//SleepTimeout/Range/Value", m_nSleep)) return kUnexpected;
  if (!read(L"//OffTimeout/Range/Value", m_nOff)) return kUnexpected;
  // Sleep 30 with off 15 raises off to 30; an off time of 0 is left alone. SetTextInt hits the
  // right node because the off timer was read last. The result code does not change.
  if (m_nOff > 0 && m_nOff < m_nSleep) {
    m_copy.SetTextInt(m_nSleep);
    m_nOff = m_nSleep;
  }
  return 0;
}

// Applies when the client sets at least two document sources: if the one examined ejects to
// "Back", the Tray's eject direction is switched to "Front". It changes marks that EnumPass
// writes, so it has to run after Run.
void CSetCurrentPasses::TrayEjectRule() {
  const wchar_t* kSet = L"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]";
  if (!m_client.SetContext(Nth(kSet, 2).c_str())) return;
  std::wstring type;
  ReadAttribute(m_client, L"Type", type);
  // Takes the second set source if it is a Feeder, otherwise the first.
  const std::wstring source = Nth(kSet, type == L"Feeder" ? 2 : 1);
  std::wstring eject;
  m_client.SetContext(L"/*");
  if (!ReadText(m_client, (source + L"/EjectDirection/Enum/Value[@IsCurrent=\"true\"]").c_str(), eject) ||
      eject != L"Back") {
    return;
  }
  const std::wstring tray = L"//Item[@Name=\"DocumentSource\"][@ID=\"Tray\"]/EjectDirection/Enum/Value";
  // The result becomes kAdjusted only when a mark really changes.
  if (m_copy.SetContext((tray + L"[.=\"Front\"]").c_str()) && !AttributeIs(m_copy, L"IsCurrent", L"true")) {
    m_copy.SetAttribute(L"IsCurrent", L"true");
    m_result = kAdjusted;
  }
  if (m_copy.SetContext((tray + L"[.=\"Back\"]").c_str()) && AttributeIs(m_copy, L"IsCurrent", L"true")) {
    m_copy.RemoveAttribute(L"IsCurrent");
    m_result = kAdjusted;
  }
}

// The order is binding: FramePass needs the resolution chosen by EnumPass, and TimerPass the
// values corrected by RangePass. The first fatal code stops the sequence.
DWORD CSetCurrentPasses::Run() {
  using Pass = DWORD (CSetCurrentPasses::*)();
  static const Pass kPasses[] = {&CSetCurrentPasses::EnumPass,   &CSetCurrentPasses::ListPass,
                                 &CSetCurrentPasses::RangePass,  &CSetCurrentPasses::FramePass,
                                 &CSetCurrentPasses::GammaPass,  &CSetCurrentPasses::MatrixPass,
                                 &CSetCurrentPasses::PrinterEscPass, &CSetCurrentPasses::VireonPass,
                                 &CSetCurrentPasses::TimerPass};
  for (Pass pass : kPasses) {
    if (const DWORD code = (this->*pass)()) return code;
  }
  return 0;
}

}  // namespace

// Works on a copy parsed from the supported document's XML, so a request refused by a pass leaves
// m_Supported as it was. After the passes the copy's text replaces the store's content, and
// UpdateCurrent has to accept it before the timers are set.
DWORD CZELScannerSettingsBase::SetCurrent(const wchar_t* strSettings) {
  FUNC_TRACE(L"SetCurrent");
  // Kept until the end, as it is also the backup for putting the old document back.
  CComBSTR supported;
  {
    CSavedContext keep(m_Supported);
    m_Supported.GetXML(supported);
  }
  MSXML6StoreSTL copy;
  if (!supported || !copy.ParseXML(supported)) {
    LOG_ERROR(L"SetCurrent cannot parse strXML");
    return kUnexpected;
  }
  RemoveModuleNodes(copy);
  MSXML6StoreSTL client;
  if (!client.ParseXML(strSettings ? strSettings : L"")) {
    LOG_ERROR(L"SetCurrent cannot parse strSettings");
    return kInvalidXml;
  }

  CSetCurrentPasses passes(*this, copy, client, m_Supported);
  if (const DWORD code = passes.Run()) return code;
  // Comes after the passes, so a document they refuse does not get this far. A failure here is
  // logged and does not refuse the request.
  if (m_bNetworkSettings && !ApplyNetworkData(client)) {
    LOG_ERROR(L"SetCurrent error : cannot set NetworkData value.");
  }
  passes.TrayEjectRule();

  std::wstring xml;
  copy.GetXML(xml);
  m_Supported.Uninitialize();
  m_Supported.Initialize();
  if (!m_Supported.ParseXML(xml.c_str())) {
    LOG_ERROR(L"SetCurrent failed to parse new settings - %s", xml.c_str());
    // Reset is tried first; the saved text is parsed back only if that fails.
    if (!Reset()) m_Supported.ParseXML(supported);
    return kUnexpected;
  }
  if (!UpdateCurrent()) {
    LOG_ERROR(L"SetCurrent failed because UpdateCurrent() failed");
    // A refused request leaves the documents as they were.
    m_Supported.ParseXML(supported);
    return kUnexpected;
  }
  // The new timers reach the process-wide copy only once the request can no longer be refused.
  if (passes.SleepTime() >= 0) SetPowerSavingTime(static_cast<WORD>(passes.SleepTime()));
  if (passes.OffTime() >= 0) SetPowerOffTime(static_cast<WORD>(passes.OffTime()));
  // kAdjusted here means that the settings were stored with corrections, not that they were
  // refused.
  return passes.Result();
}
