/*
 * Turns the lists that declare the interface, its records and its enumerations into the tables
 * that describe them for the type library, so declaration and description change together. Each
 * Describe function builds its table on the first call, in a local static, and returns a reference
 * to that same object afterwards. Names come from the list text, while offsets, sizes and values
 * come from the compiled types.
 */
#include "interfaces/IHardwareInterface.h"

#include <cstddef>
#include <string_view>
#include <utility>

namespace lmn45::com::interfaces {
namespace {

// A field of T: a 32-bit number, or a record or enumeration of the library.
template <class T>
FieldInfo Field(const wchar_t* name, size_t offset) {
  std::wstring userType = CWTypeName<T>();
  static_assert(std::is_same_v<T, LONG> || std::is_enum_v<T> || std::is_class_v<T>, "numbers are LONG");
  // An empty name means a plain number. A new record or enumeration without its own CWTypeName
  // would also end up here as VT_I4, without an error.
  return {name, userType.empty() ? VARTYPE{VT_I4} : VARTYPE{VT_USERDEFINED}, userType, static_cast<ULONG>(offset)};
}

#define LMN45_CW_FIELD_INFO(type, name) Field<type>(L"" #name, offsetof(Record, name)),
// The lambda exists for the alias: the field macro receives only type and name, and finds the
// structure for offsetof through Record.
#define LMN45_CW_RECORD(Name, FIELDS) \
  [] {                                \
    using Record = Name;              \
    return RecordInfo{L"" #Name, sizeof(Record), {FIELDS(LMN45_CW_FIELD_INFO)}, {}}; \
  }()

// Values above 0x7FFFFFFF turn negative: 0xC0000000 is stored as -1073741824, with the same bits.
#define LMN45_CW_VALUE_INFO(name, value) EnumValue{L"" #name, static_cast<LONG>(name)},
#define LMN45_CW_ENUM(Name, VALUES) EnumInfo{L"" #Name, {VALUES(LMN45_CW_VALUE_INFO)}, {}}
#define LMN45_CWSCAN_VALUE_INFO(name) EnumValue{L"CWSCAN_" #name, static_cast<LONG>(CWSCAN_##name)},

// Method help strings repeat the method's name, except these.
constexpr std::pair<std::wstring_view, const wchar_t*> kHelpStrings[] = {{L"HasMFButton", L"HasMultiFunctionButton"}};

}  // namespace

const ::lmn45::com::InterfaceInfo& DescribeIHardwareInterface() {
  static const ::lmn45::com::InterfaceInfo info = [] {
    ::lmn45::com::InterfaceInfo made{L"IHardwareInterface", IID_IHardwareInterface, IID_IUnknown,
                                     {LMN45_IHARDWAREINTERFACE_METHODS(LMN45_HW_METHOD_INFO)},
                                     L"IHardwareInterface Interface"};
    for (size_t i = 0; i < made.methods.size(); ++i) {
      MethodInfo& method = made.methods[i];
      // The id follows the slot: ScanCommand, at index 10, gets 0x6001000A.
      method.dispid = static_cast<DISPID>(0x60010000 + i);
      // A property getter is declared as get_<property>.
      if (method.name.starts_with(L"get_")) {
        method.name.erase(0, 4);
        method.invkind = INVOKE_PROPERTYGET;
      }
      // Runs after the prefix is removed, because kHelpStrings is keyed by property name:
      // get_HasMFButton matches as HasMFButton.
      method.helpString = method.name;
      for (const auto& [name, help] : kHelpStrings)
        if (method.name == name) method.helpString = help;
    }
    return made;
  }();
  return info;
}

const std::vector<::lmn45::com::RecordInfo>& DescribeCWRecords() {
  static const std::vector<RecordInfo> records{
      LMN45_CW_RECORD(_CWSCANWINDOW, LMN45_CWSCANWINDOW_FIELDS),
      LMN45_CW_RECORD(_CWCLRPRCSS, LMN45_CWCLRPRCSS_FIELDS),
      LMN45_CW_RECORD(_CWSCANINFO, LMN45_CWSCANINFO_FIELDS),
  };
  return records;
}

const std::vector<::lmn45::com::EnumInfo>& DescribeCWEnumerations() {
  static const std::vector<EnumInfo> enums{
      LMN45_CW_ENUM(_CWSCANHRDW, LMN45_CWSCANHRDW_VALUES),
      LMN45_CW_ENUM(_CWSCANMODE, LMN45_CWSCANMODE_VALUES),
      EnumInfo{L"_CWSCANCOMMAND", {LMN45_CWSCAN_COMMANDS(LMN45_CWSCAN_VALUE_INFO)}, {}},
      LMN45_CW_ENUM(_CWSTATUS, LMN45_CWSTATUS_VALUES),
  };
  return enums;
}

}  // namespace lmn45::com::interfaces
