// The bytes of a type-library file. Format 2 holds everything of a LibraryInfo; files of
// format 1 (written by earlier builds: the interfaces without help strings, method kinds and
// the parameters' type-library types, no locale, coclasses, records or enumerations) are still
// read, with those parts left empty.
#include "platform/com/TypeLibInternal.h"

#include "platform/com/Wire.h"

namespace lmn45::com {
namespace {

// Turns a LibraryInfo into one flat run of bytes and back. The bytes hold the signature, a format
// number, the library's own fields and then counted lists, some with lists nested in their
// entries. No field carries a tag or an offset, so SerializeTypeLibrary and ParseTypeLibrary must
// name the same fields in the same order, and a change to one needs the same change in the other.
// Parsing fills a local LibraryInfo and hands it over only after the whole input has been
// accepted, so a failed parse leaves the caller's object as it was.
constexpr uint32_t kFormat = 2;
constexpr uint32_t kFirstFormat = 1;
// Limits a file is checked against before anything is allocated for it.
constexpr uint32_t kMaxEntries = 4096;

// The reader hands over a BSTR that is freed here once its characters are copied. The length comes
// from SysStringLen instead of a search for a terminator, and a null BSTR becomes an empty string.
std::wstring TakeText(wire::Reader& in) {
  BSTR text = in.String();
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

// Reads a count and then that many entries with read (false: malformed).
template <class T, class Read>
bool ReadList(wire::Reader& in, std::vector<T>* list, Read read) {
  // The count comes from the file, so it is tested before the loop: 4096 entries pass, 4097 do
  // not. The limit applies to each list separately, nested ones included.
  uint32_t count = in.U32();
  if (!in.Ok() || count > kMaxEntries) return false;
  for (uint32_t i = 0; i < count; ++i) {
    T item;
    // Checking the reader after each entry stops a truncated file at the first entry that runs
    // past the end, instead of appending up to count entries made from failed reads. Entries read
    // earlier stay in the list, so the caller has to discard it on false.
    if (!read(item) || !in.Ok()) return false;
    list->push_back(std::move(item));
  }
  return true;
}

// Must stay in step with the branch of ReadInterface that reads the current format.
void WriteInterface(wire::Writer& out, const InterfaceInfo& iface) {
  out.Guid(iface.iid);
  out.Guid(iface.base);
  out.Text(iface.name.c_str());
  out.Text(iface.helpString.c_str());
  out.U32(static_cast<uint32_t>(iface.methods.size()));
  for (const MethodInfo& method : iface.methods) {
    out.Text(method.name.c_str());
    out.I32(method.dispid);
    out.U32(static_cast<uint32_t>(method.invkind));
    out.Text(method.helpString.c_str());
    out.U32(static_cast<uint32_t>(method.params.size()));
    for (const ParamInfo& param : method.params) {
      out.Text(param.name.c_str());
      out.U16(param.vt);
      out.U16(param.flags);
      out.Text(param.userType.c_str());
      out.U16(param.indirection);
    }
  }
}

// With first set, a method is just name, dispid and parameters, and a parameter just name, vt and
// flags. Each field that format 1 lacks has to be skipped here, because reading it would consume
// the bytes of the next field.
bool ReadInterface(wire::Reader& in, bool first, InterfaceInfo& iface) {
  iface.iid = in.Guid();
  iface.base = in.Guid();
  iface.name = TakeText(in);
  if (!first) iface.helpString = TakeText(in);
  return ReadList(in, &iface.methods, [&](MethodInfo& method) {
    method.name = TakeText(in);
    method.dispid = in.I32();
    if (!first) {
      uint32_t kind = in.U32();
      // Tested before the cast, so that invkind holds exactly one of the four kinds. A combination
      // such as 3 (INVOKE_FUNC with INVOKE_PROPERTYGET) makes the file malformed.
      if (kind != INVOKE_FUNC && kind != INVOKE_PROPERTYGET && kind != INVOKE_PROPERTYPUT &&
          kind != INVOKE_PROPERTYPUTREF)
        return false;
      method.invkind = static_cast<INVOKEKIND>(kind);
      method.helpString = TakeText(in);
    }
    return ReadList(in, &method.params, [&](ParamInfo& param) {
      param.name = TakeText(in);
      param.vt = in.U16();
      param.flags = in.U16();
      if (!first) {
        param.userType = TakeText(in);
        param.indirection = in.U16();
      }
      return true;
    });
  });
}

}  // namespace

// Input shorter than the signature gives false.
bool HasTypeLibrarySignature(const std::string& bytes) {
  return bytes.size() >= sizeof kTypeLibrarySignature &&
         bytes.compare(0, sizeof kTypeLibrarySignature, kTypeLibrarySignature, sizeof kTypeLibrarySignature) == 0;
}

std::string SerializeTypeLibrary(const LibraryInfo& library) {
  wire::Writer out;
  out.Bytes(kTypeLibrarySignature, sizeof kTypeLibrarySignature);
  // Writing uses the current format whatever the library was read from, so a format 1 file that is
  // parsed and serialized again comes out as format 2.
  out.U32(kFormat);
  out.Guid(library.libid);
  out.U16(library.major);
  out.U16(library.minor);
  out.Text(library.name.c_str());
  out.Text(library.helpString.c_str());
  out.U32(library.lcid);
  out.U32(static_cast<uint32_t>(library.interfaces.size()));
  for (const InterfaceInfo& iface : library.interfaces) WriteInterface(out, iface);
  out.U32(static_cast<uint32_t>(library.coclasses.size()));
  for (const CoclassInfo& coclass : library.coclasses) {
    out.Text(coclass.name.c_str());
    out.Guid(coclass.clsid);
    out.Text(coclass.helpString.c_str());
    out.U16(coclass.flags);
    out.U32(static_cast<uint32_t>(coclass.interfaces.size()));
    for (const ImplementedInterface& implemented : coclass.interfaces) {
      out.Guid(implemented.iid);
      out.U16(implemented.flags);
    }
  }
  out.U32(static_cast<uint32_t>(library.records.size()));
  for (const RecordInfo& record : library.records) {
    out.Text(record.name.c_str());
    out.U32(record.size);
    out.Text(record.helpString.c_str());
    out.U32(static_cast<uint32_t>(record.fields.size()));
    for (const FieldInfo& field : record.fields) {
      out.Text(field.name.c_str());
      out.U16(field.vt);
      out.Text(field.userType.c_str());
      out.U32(field.offset);
    }
  }
  out.U32(static_cast<uint32_t>(library.enums.size()));
  for (const EnumInfo& enumeration : library.enums) {
    out.Text(enumeration.name.c_str());
    out.Text(enumeration.helpString.c_str());
    out.U32(static_cast<uint32_t>(enumeration.values.size()));
    for (const EnumValue& value : enumeration.values) {
      out.Text(value.name.c_str());
      out.I32(value.value);
    }
  }
  const std::vector<uint8_t>& bytes = out.Buffer();
  // Built from a range, so zero bytes in the data do not end the string.
  return std::string(bytes.begin(), bytes.end());
}

bool ParseTypeLibrary(const std::string& bytes, LibraryInfo* library) {
  // This test must come first: it guarantees at least eight bytes, without which the size
  // subtraction below would wrap around.
  if (!HasTypeLibrarySignature(bytes)) return false;
  wire::Reader in(reinterpret_cast<const uint8_t*>(bytes.data()) + sizeof kTypeLibrarySignature,
                  bytes.size() - sizeof kTypeLibrarySignature);
  uint32_t format = in.U32();
  // Without tags an unknown layout cannot be skipped over, so other format numbers are refused.
  if (format != kFormat && format != kFirstFormat) return false;
  const bool first = format == kFirstFormat;
  LibraryInfo made;
  made.libid = in.Guid();
  made.major = in.U16();
  made.minor = in.U16();
  made.name = TakeText(in);
  made.helpString = TakeText(in);
  if (!first) made.lcid = in.U32();
  if (!ReadList(in, &made.interfaces, [&](InterfaceInfo& iface) { return ReadInterface(in, first, iface); }))
    return false;
  if (!first) {
    bool read = ReadList(in, &made.coclasses, [&](CoclassInfo& coclass) {
      coclass.name = TakeText(in);
      coclass.clsid = in.Guid();
      coclass.helpString = TakeText(in);
      coclass.flags = in.U16();
      return ReadList(in, &coclass.interfaces, [&](ImplementedInterface& implemented) {
        implemented.iid = in.Guid();
        implemented.flags = in.U16();
        return true;
      });
    });
    // The && keeps a later list from being read once an earlier one has failed, when the reader's
    // position no longer means anything.
    read = read && ReadList(in, &made.records, [&](RecordInfo& record) {
      record.name = TakeText(in);
      record.size = in.U32();
      record.helpString = TakeText(in);
      return ReadList(in, &record.fields, [&](FieldInfo& field) {
        field.name = TakeText(in);
        field.vt = in.U16();
        field.userType = TakeText(in);
        field.offset = in.U32();
        return true;
      });
    });
    read = read && ReadList(in, &made.enums, [&](EnumInfo& enumeration) {
      enumeration.name = TakeText(in);
      enumeration.helpString = TakeText(in);
      return ReadList(in, &enumeration.values, [&](EnumValue& value) {
        value.name = TakeText(in);
        value.value = in.I32();
        return true;
      });
    });
    if (!read) return false;
  }
  // Bytes left over make the file malformed. This holds for format 1 too, which ends after the
  // interfaces.
  if (!in.AtEnd()) return false;
  *library = std::move(made);
  return true;
}

}  // namespace lmn45::com
