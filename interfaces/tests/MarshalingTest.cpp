// IZELHAL's calls across processes: every argument type both ways, the bytes on the wire, the
// results passed through, and the stub's decoder against malformed and random input.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "interfaces/testing/HalTestSetup.h"
#include "platform/com/Channel.h"
#include "platform/com/Marshal.h"
#include "platform/com/Remoting.h"
#include "platform/com/Wire.h"

namespace {

using namespace lmn45::zel::testing;
using lmn45::com::wire::Reader;
using lmn45::com::wire::Writer;

// These tests follow an IZELHAL call at three depths: Writer and Reader in memory, proxies calling
// objects made by the fixture's Create, and hand-built messages sent straight to the class's
// socket. The small builders return VARIANTs that their caller owns and clears, and SameVariant
// judges what came back. ValidBodies supplies well-formed requests, which the decoder tests cut or
// mutate and the socket tests damage. The socket tests keep a second, healthy proxy to the same
// class, through which they check that others are still served and count the objects left alive.
VARIANT Scalar(VARTYPE vt, LONGLONG bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// With null set the text is ignored and the BSTR stays a null pointer, while L"" gives an
// allocated string of length 0. The caller clears the result.
VARIANT Text(const wchar_t* text, bool null = false) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = null ? nullptr : SysAllocString(text);
  return v;
}

VARIANT Bytes(ULONG count) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, count);
  // The pattern runs 1, 8, 15 and so on, cut to a byte. Because 7 is odd it repeats only after 256
  // elements, so bytes that are shifted or swapped within that span show up.
  for (ULONG i = 0; i < count; ++i) static_cast<BYTE*>(v.parray->pvData)[i] = static_cast<BYTE>(i * 7 + 1);
  return v;
}

// Equal type and value (strings and arrays by content, null kept apart from empty).
::testing::AssertionResult SameVariant(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return ::testing::AssertionFailure() << "type " << a.vt << " vs " << b.vt;
  if (a.vt == VT_BSTR) {
    // SysStringLen gives 0 for a null BSTR too, so without this test null and empty would compare
    // as equal.
    if ((a.bstrVal == nullptr) != (b.bstrVal == nullptr)) return ::testing::AssertionFailure() << "null vs not";
    // Lengths come from the BSTR and not from a terminator, so embedded or surplus units count as
    // a difference.
    if (a.bstrVal && std::wstring(a.bstrVal, SysStringLen(a.bstrVal)) != std::wstring(b.bstrVal, SysStringLen(b.bstrVal)))
      return ::testing::AssertionFailure() << "text differs";
    return ::testing::AssertionSuccess();
  }
  if (a.vt == (VT_ARRAY | VT_UI1)) {
    // Only the first dimension is compared, which is enough for the one-dimensional vectors that
    // Bytes builds.
    ULONG na = a.parray->rgsabound[0].cElements, nb = b.parray->rgsabound[0].cElements;
    if (na != nb || a.parray->rgsabound[0].lLbound != b.parray->rgsabound[0].lLbound)
      return ::testing::AssertionFailure() << "bounds " << na << " vs " << nb;
    if (na && std::memcmp(a.parray->pvData, b.parray->pvData, na) != 0)
      return ::testing::AssertionFailure() << "bytes differ";
    return ::testing::AssertionSuccess();
  }
  // Only the bytes that belong to the type are compared, so leftovers in the rest of the union do
  // not matter. A size of 0 leaves the type, already checked above, as the whole comparison.
  size_t size = lmn45::platform::FixedTypeSize(a.vt);
  if (size && std::memcmp(&a.llVal, &b.llVal, size) != 0) return ::testing::AssertionFailure() << "value differs";
  return ::testing::AssertionSuccess();
}

// A case holds a function and not a ready VARIANT, because each use clears what it got: a shared
// value would be freed after the first way and used again by the next.
struct VariantCase {
  const char* name;
  VARIANT (*make)();
};

// Narrow negative numbers pass through an unsigned type of their own width, so Scalar stores them
// without sign extension: -12345 becomes 0xCFC7 with zeros above it. The VT_I8 value has its
// highest and lowest bits set, so losing either half shows.
const VariantCase kVariants[] = {
    {"VT_EMPTY", [] { return Scalar(VT_EMPTY, 0); }},
    {"VT_NULL", [] { return Scalar(VT_NULL, 0); }},
    {"VT_I2", [] { return Scalar(VT_I2, static_cast<USHORT>(-12345)); }},
    {"VT_I4", [] { return Scalar(VT_I4, static_cast<ULONG>(-7)); }},
    {"VT_UI4", [] { return Scalar(VT_UI4, 0xFFFFFFFEu); }},
    {"VT_I8", [] { return Scalar(VT_I8, static_cast<LONGLONG>(0x8000000000000001ull)); }},
    {"VT_UI8", [] { return Scalar(VT_UI8, 0x0123456789ABCDEFll); }},
    {"VT_BOOL", [] { return Scalar(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)); }},
    {"VT_UI1", [] { return Scalar(VT_UI1, 0xAB); }},
    {"VT_R8", [] {
       // Scalar takes integer bits, so the double is stored through its own member afterwards.
       VARIANT v = Scalar(VT_R8, 0);
       v.dblVal = -1.5e300;
       return v;
     }},
    {"VT_BSTR text", [] { return Text(L"Grüße \U0001F5A8 <x/>"); }},
    {"VT_BSTR empty", [] { return Text(L""); }},
    {"VT_BSTR null", [] { return Text(nullptr, true); }},
    {"byte array of 0", [] { return Bytes(0); }},
    {"byte array of 1", [] { return Bytes(1); }},
    {"byte array of 1 MiB", [] { return Bytes(1u << 20); }},
};

TEST(Wire, FixedWidthLittleEndianFields) {
  struct Case {
    const char* name;
    VARIANT (*make)();
    std::vector<uint8_t> bytes;
  };
  // These bytes pin the format itself, which a round trip alone would not: a change made alike in
  // Writer and Reader would still read back. A string's length counts bytes of UTF-16, so "A" (2)
  // plus a surrogate pair (4) gives 6, and null is told from empty by a length of 0xFFFFFFFF.
  const Case cases[] = {
      {"VT_I4 -7", [] { return Scalar(VT_I4, static_cast<ULONG>(-7)); }, {0x03, 0x00, 0xF9, 0xFF, 0xFF, 0xFF}},
      {"VT_I8", [] { return Scalar(VT_I8, 0x0102030405060708ll); },
       {0x14, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"VT_BOOL", [] { return Scalar(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)); }, {0x0B, 0x00, 0xFF, 0xFF}},
      {"VT_BSTR null", [] { return Text(nullptr, true); }, {0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"VT_BSTR empty", [] { return Text(L""); }, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"VT_BSTR with a pair", [] { return Text(L"A\U0001F5A8"); },
       {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x41, 0x00, 0x3D, 0xD8, 0xA8, 0xDD}},
      {"bytes", [] { return Bytes(2); },
       {0x11, 0x20, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v = c.make();
    Writer out;
    ASSERT_EQ(out.Variant(v), S_OK);
    EXPECT_EQ(out.Buffer(), c.bytes);
    Reader in(out.Buffer().data(), out.Size());
    // This is left uninitialised on purpose of the check: Reader has to set all that SameVariant
    // looks at.
    VARIANT back;
    ASSERT_TRUE(in.Variant(&back));
    // The reader must use up exactly what the writer produced, or the next argument in a real
    // message would start at the wrong byte.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_TRUE(SameVariant(v, back));
    VariantClear(&back);
    VariantClear(&v);
  }
}

// Drops this process's binding of IZELHAL while it lives: proxies made meanwhile come from the
// registered type library's description.
class WithoutBinding {
 public:
  // The flag lets a caller declare the object in either case; when it is false, neither
  // constructor nor destructor touches the registration.
  explicit WithoutBinding(bool active) : m_active(active) {
    if (m_active) lmn45::com::UnregisterInterfaceBinding(&IZELHAL::Binding());
  }
  // The binding returns at the end of the scope, also when a fatal assertion leaves it early, so
  // later tests get compiled proxies again.
  ~WithoutBinding() {
    if (m_active) lmn45::com::RegisterInterfaceBinding(&IZELHAL::Binding());
  }
  // A copy would register the binding a second time when it is destroyed.
  WithoutBinding(const WithoutBinding&) = delete;
  WithoutBinding& operator=(const WithoutBinding&) = delete;

 private:
  bool m_active;
};

// The ways a call travels: compiled or run-time proxy, compiled invoker or call by slot.
struct Way {
  const char* name;
  CLSID clsid;
  bool runtimeProxy;
};
// The class decides the server's side and the flag decides this process's side, so the last row
// runs with compiled code on neither.
const Way kWays[] = {
    {"compiled, apartment", kStaHalClass, false},
    {"compiled, multithreaded", kMtaHalClass, false},
    {"run-time proxy", kStaHalClass, true},
    {"stub by slot", kUnboundHalClass, false},
    {"run-time proxy, stub by slot", kUnboundHalClass, true},
};

class Marshaling : public CrossProcess {
 protected:
  // check(hal) on a new object for each way.
  template <class F>
  void EachWay(F check) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.name);
      // This must come before Create, since the kind of proxy is settled when the proxy is made.
      // Being declared first it is also destroyed last, so the proxy is released before the
      // binding comes back.
      WithoutBinding unbound(way.runtimeProxy);
      _com_ptr_t<IZELHAL> hal = Create(way.clsid);
      // A failure here leaves EachWay, and the remaining ways are not tried.
      ASSERT_TRUE(hal);
      // A run-time proxy's vtable names the interface itself as the object's type.
      EXPECT_EQ(std::string(typeid(*hal.GetInterfacePtr()).name()) == "7IZELHAL", way.runtimeProxy);
      // A fatal assertion inside check returns from check alone, so the next way still runs.
      check(hal.GetInterfacePtr());
    }
  }
};

TEST_F(Marshaling, EveryVariantTypeTravelsBothWays) {
  EachWay([](IZELHAL* hal) {
    for (const VariantCase& c : kVariants) {
      SCOPED_TRACE(c.name);
      VARIANT in = c.make();
      VARIANT out;
      VariantInit(&out);
      BSTR xml = reinterpret_cast<BSTR>(1);  // an out value is written, whatever was there
      // Code 1 makes the test object echo: the in VARIANT comes back through the out one, and the
      // in string through the XML.
      ASSERT_EQ(hal->raw_Control(1, nullptr, &xml, &in, &out), S_OK);
      // The in string was null, so the bogus pointer must have been replaced by null. That is also
      // why there is nothing to free here.
      EXPECT_EQ(xml, nullptr);
      EXPECT_TRUE(SameVariant(in, out)) << "in -> out";
      // And back in as the in value of the next call (out -> in).
      VARIANT again;
      VariantInit(&again);
      // The VARIANT that the proxy filled is now an argument, which shows that what was
      // unmarshaled can be marshaled again.
      ASSERT_EQ(hal->raw_Control(1, nullptr, &xml, &out, &again), S_OK);
      EXPECT_TRUE(SameVariant(in, again));
      // All three are separate values owned here: the in value stays the caller's after the call,
      // and each out value has its own string or array.
      VariantClear(&in);
      VariantClear(&out);
      VariantClear(&again);
    }
  });
}

TEST_F(Marshaling, StringsKeepNullApartFromEmpty) {
  struct Case {
    const char* name;
    const wchar_t* text;
  };
  const Case cases[] = {{"null", nullptr}, {"empty", L""}, {"text", L"<HAL_CLSID>\r\n\t{F2CE}</HAL_CLSID>"},
                        {"outside the BMP", L"\U0001F5A8\U00010437"}};
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SysAllocString(L"") returns a real pointer with length 0, so the first two cases differ only
    // in the pointer.
    BSTR in = c.text ? SysAllocString(c.text) : nullptr;
    BSTR out = nullptr;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    ASSERT_EQ(hal->raw_Control(1, in, &out, &a, &b), S_OK);
    // This has to be fatal, because a null out for a case with text would be read just below.
    ASSERT_EQ(out == nullptr, c.text == nullptr);
    if (c.text) {
      EXPECT_EQ(std::wstring(out, SysStringLen(out)), c.text);
    }
    SysFreeString(in);
    SysFreeString(out);
  }
}

// Out and in/out values, null pointers and a number after two strings.
void ExpectOutValuesAndNullPointers(IZELHAL* hal) {
  // The variable starts with a value that the call is not expected to give, so an out value that
  // was never written would show as 77.
  LONG status = 77;
  EXPECT_EQ(hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000), S_OK);
  EXPECT_EQ(status, 0) << "LONG* out";
  // Process id 0 is refused by the callee, and that result comes back like any other.
  EXPECT_EQ(hal->raw_LockScanner(0, &status, 5000), E_INVALIDARG);
  EXPECT_EQ(hal->raw_LockScanner(1, nullptr, 5000), E_INVALIDARG) << "a null pointer reaches the callee as null";
  status = 5;
  EXPECT_EQ(hal->raw_UnlockScanner(&status), S_OK);
  EXPECT_EQ(status, 0);

  // The out VARIANT starts as VT_I4, whose number is 3. Code 2 reports the type it found there as
  // vt="3" and then replaces the value with a VT_UI4 of 42.
  VARIANT in = Scalar(VT_EMPTY, 0), out = Scalar(VT_I4, 9);
  BSTR xml = nullptr;
  ASSERT_EQ(hal->raw_Control(2, nullptr, &xml, &in, &out), S_OK);
  EXPECT_STREQ(xml, L"<Out vt=\"3\"/>") << "the in/out VARIANT goes in";
  EXPECT_EQ(out.vt, VT_UI4) << "and comes back changed";
  EXPECT_EQ(out.ulVal, 42u);
  SysFreeString(xml);
  // The string has been freed, so the pointer is reset before its address goes into further calls.
  xml = nullptr;
  // Each of the three pointers is null in turn while the other two are valid, so a null that
  // arrived as an empty value would not give E_FAIL.
  EXPECT_EQ(hal->raw_Control(1, nullptr, nullptr, &in, &out), E_FAIL);
  EXPECT_EQ(hal->raw_Control(1, nullptr, &xml, nullptr, &out), E_FAIL);
  EXPECT_EQ(hal->raw_Control(1, nullptr, &xml, &in, nullptr), E_FAIL);
  // The two calls differ only in the number, 7 against 3, and so do their results: the value
  // itself gets past the two null strings.
  EXPECT_EQ(hal->raw_Read(nullptr, nullptr, 7), ZELHAL_E_BAD_SESSION_BOUNDARY);
  EXPECT_EQ(hal->raw_Read(nullptr, nullptr, 3), S_OK);
}

TEST_F(Marshaling, OutAndInOutValuesAndNullPointers) { EachWay(&ExpectOutValuesAndNullPointers); }

TEST_F(Marshaling, ResultsPassThroughUnchanged) {
  struct Case {
    LONG code;
    HRESULT result;
    bool raises;  // through the throwing wrapper
  };
  // The results of codes 3 and 4 are not S_OK, yet the wrapper returns them; of these cases it
  // throws only for E_NOTIMPL.
  const Case cases[] = {{1, S_OK, false}, {3, ZELHAL_RESULT_LLD_FAILED, false}, {4, ZELHAL_RESULT_BUSY, false},
                        {99, E_NOTIMPL, true}};
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    VARIANT in = Scalar(VT_EMPTY, 0), out = Scalar(VT_EMPTY, 0);
    BSTR xml = nullptr;
    EXPECT_EQ(hal->raw_Control(c.code, nullptr, &xml, &in, &out), c.result);
    try {
      EXPECT_EQ(hal->Control(c.code, nullptr, &xml, &in, &out), c.result);
      // This line is reached only when the wrapper did not throw, and the handler holds the
      // opposite check, so each case is tested whichever way it goes.
      EXPECT_FALSE(c.raises);
    } catch (const _com_error& e) {
      EXPECT_TRUE(c.raises);
      EXPECT_EQ(e.Error(), c.result);
    }
  }
}

TEST_F(Marshaling, VariantsTheWireDoesNotCarryAreRefused) {
  _com_ptr_t<IZELHAL> hal = Create(kStaHalClass);
  ASSERT_TRUE(hal);
  LONG value = 5;
  // A VT_BYREF value is an address in this process, which means nothing in another one.
  VARIANT byRef = Scalar(VT_I4 | VT_BYREF, 0);
  byRef.plVal = &value;
  VARIANT out = Scalar(VT_EMPTY, 0), empty = Scalar(VT_EMPTY, 0);
  BSTR xml = nullptr;
  EXPECT_EQ(hal->raw_Control(1, nullptr, &xml, &byRef, &out), DISP_E_BADVARTYPE) << "refused before sending";
  EXPECT_EQ(hal->raw_Control(10, nullptr, &xml, &empty, &out), RPC_E_SERVERFAULT) << "the server's answer";
  // The same proxy is used after both refusals, so neither of them may have broken its connection.
  EXPECT_EQ(hal->raw_Control(3, nullptr, &xml, &empty, &out), ZELHAL_RESULT_LLD_FAILED) << "the object goes on";
}

// ---- the stub's decoder ----

// A valid request body of each IZELHAL method, written by the client side of the marshaler.
std::vector<std::vector<uint8_t>> ValidBodies() {
  const auto& hal = lmn45::com::interfaces::DescribeIZELHAL();
  std::vector<std::vector<uint8_t>> bodies;
  LONG status = 0;
  LONG* pStatus = &status;
  LONG pid = 42, code = 8;
  DWORD timeout = 5000;
  BSTR text = SysAllocString(L"<Parameters><MMFName>n</MMFName></Parameters>");
  BSTR none = nullptr;
  BSTR xmlOut = nullptr;
  BSTR* pXmlOut = &xmlOut;
  VARIANT in = Bytes(16), out = Scalar(VT_UI4, 3);
  VARIANT* pIn = &in;
  VARIANT* pOut = &out;
  // The rows follow the order of the methods in the description, and other tests count on it: row
  // 1 is UnlockScanner and row 2 is Control. Each entry is the address of a variable holding the
  // argument, so for a pointer argument it is the address of the pointer.
  std::vector<std::vector<const void*>> args{{&pid, &pStatus, &timeout},
                                             {&pStatus},
                                             {&code, &text, &pXmlOut, &pIn, &pOut},
                                             {&text, &none, &code}};
  for (size_t m = 0; m < args.size(); ++m) {
    Writer w;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the loop goes on.
    EXPECT_EQ(lmn45::com::marshal::WriteInArguments(hal.methods[m], args[m].data(), args[m].size(), w), S_OK);
    bodies.push_back(w.Buffer());
  }
  SysFreeString(text);
  VariantClear(&in);
  return bodies;
}

TEST(StubDecoder, EveryCutOfAValidRequestIsRefused) {
  const auto& hal = lmn45::com::interfaces::DescribeIZELHAL();
  std::vector<std::vector<uint8_t>> bodies = ValidBodies();
  for (size_t m = 0; m < bodies.size(); ++m) {
    SCOPED_TRACE(lmn45::com::interfaces::DescribeIZELHAL().methods[m].name.size());
    {
      lmn45::com::marshal::ArgumentFrame frame(hal.methods[m]);
      Reader in(bodies[m].data(), bodies[m].size());
      // The uncut request has to decode first; otherwise the refusals below would prove nothing.
      ASSERT_TRUE(frame.Read(in)) << "the valid request";
    }
    // The cuts run from no bytes at all to one byte short of the whole, so they fall inside fields
    // as well as between them.
    for (size_t cut = 0; cut < bodies[m].size(); ++cut) {
      lmn45::com::marshal::ArgumentFrame frame(hal.methods[m]);
      Reader in(bodies[m].data(), cut);
      EXPECT_FALSE(frame.Read(in)) << "cut at " << cut;
    }
    // The opposite case: all arguments are complete, but a frame must also end where the message
    // ends.
    std::vector<uint8_t> longer = bodies[m];
    longer.push_back(0);
    lmn45::com::marshal::ArgumentFrame frame(hal.methods[m]);
    Reader in(longer.data(), longer.size());
    EXPECT_FALSE(frame.Read(in)) << "a byte too many";
  }
}

// A fixed run of random mutations of valid requests: whatever the decoder accepts or refuses,
// it reads no byte outside the message and leaks nothing (the sanitizer tree checks both).
TEST(StubDecoder, FuzzedRequests) {
  const auto& hal = lmn45::com::interfaces::DescribeIZELHAL();
  std::vector<std::vector<uint8_t>> bodies = ValidBodies();
  // The seed is fixed, so the same build goes through the same mutations on each run and a failure
  // can be repeated.
  std::mt19937 random(20261215);
  size_t accepted = 0;
  constexpr int kRuns = 20000;
  for (int run = 0; run < kRuns; ++run) {
    size_t m = random() % bodies.size();
    std::vector<uint8_t> bytes = bodies[m];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0:
          // An earlier edit may have cut the request to nothing, and a remainder by a size of 0 is
          // undefined, hence the test here and in the next case.
          if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 1:
          if (!bytes.empty()) bytes.resize(random() % bytes.size());
          break;
        case 2:
          // Adding 1 to the size allows an insertion at the very end, and keeps the remainder
          // defined for an empty vector.
          bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(random() % (bytes.size() + 1)), static_cast<uint8_t>(random()));
          break;
        default:
          if (bytes.size() >= 4) {  // a length or count field made huge
            // The last start is size - 4, so the four bytes fit: with exactly 4 bytes, the
            // position is 0. They read as 0x7FFFFFFF in little-endian order, the largest positive
            // 32-bit number.
            size_t at = random() % (bytes.size() - 3);
            bytes[at] = bytes[at + 1] = bytes[at + 2] = 0xFF;
            bytes[at + 3] = 0x7F;
          }
      }
    }
    lmn45::com::marshal::ArgumentFrame frame(hal.methods[m]);
    Reader in(bytes.data(), bytes.size());
    // An accepted frame is also written out, so the values decoded from mutated bytes are used and
    // not just parsed.
    if (frame.Read(in)) {
      ++accepted;
      Writer out;
      frame.WriteOut(out);
    }
  }
  // Some mutations remain valid, such as another value in a byte of the process id, so the test
  // asks only that not all of them are accepted.
  EXPECT_LT(accepted, static_cast<size_t>(kRuns)) << "mutations are refused";
}

// ---- malformed messages on the socket ----

std::vector<uint8_t> Message(lmn45::com::channel::MessageKind kind, const std::vector<uint8_t>& body) {
  // The first four bytes hold the length of the whole message, header included, lowest byte first:
  // 300 is 2C 01 00 00. It can be filled in only after the body has been added.
  std::vector<uint8_t> message = lmn45::com::channel::NewMessage(kind);
  message.insert(message.end(), body.begin(), body.end());
  uint32_t total = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) message[i] = static_cast<uint8_t>(total >> (8 * i));
  return message;
}

std::vector<uint8_t> CallOf(uint32_t method, const std::vector<uint8_t>& args) {
  Writer w;
  // The interface index comes first, then the method number. The case that changes the index
  // through byte 12 of the message relies on this order.
  w.U32(0);
  w.U32(method);
  w.Bytes(args.data(), args.size());
  return Message(lmn45::com::channel::MessageKind::Call, w.Buffer());
}

// IZELHAL's shape as this program's proxies send it.
std::vector<uint8_t> HalShape() {
  Writer shape;
  lmn45::com::remoting::WriteShape(lmn45::com::remoting::FindMarshaling(IID_IZELHAL), shape);
  return shape.Buffer();
}

// A connection of its own to the apartment test class with a new object bound to it; -1 when
// that fails.
int ConnectBound() {
  // The caller owns the returned descriptor and closes it.
  int fd = lmn45::com::channel::Connect(lmn45::com::channel::ClassSocketPath(kStaHalClass));
  if (fd < 0) return -1;
  Writer bind;
  bind.U32(lmn45::com::remoting::kBindCreate);
  bind.Guid(IID_IZELHAL);
  std::vector<uint8_t> shape = HalShape();
  bind.Bytes(shape.data(), shape.size());
  std::vector<uint8_t> bindMessage = Message(lmn45::com::channel::MessageKind::Bind, bind.Buffer());
  std::vector<uint8_t> reply;
  size_t length = 0;
  // Waiting for the reply makes sure that the server has dealt with the bind before the caller
  // sends anything else. What the reply says is not looked at.
  if (!lmn45::com::channel::Send(fd, bindMessage) ||
      lmn45::com::channel::Receive(fd, reply, &length) != lmn45::com::channel::Received::Message) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closes the connection within a bound (a reply would come first otherwise).
bool ClosedByServer(int fd) {
  std::vector<uint8_t> buffer(lmn45::com::channel::kRecordBytes);
  // At most 100 waits of 100 ms, about 10 seconds. A wait that times out or fails uses up one
  // turn.
  for (int turns = 0; turns < 100; ++turns) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    // The first thing to arrive decides: 0 is an orderly close, while data or a receive error
    // gives false.
    return n == 0;
  }
  return false;
}

// The objects the keeper's server holds, once as few as expected are left (the release of a
// connection's object may follow its end by a little): looked at for a bound.
ULONG LiveObjectsOnceReleased(IZELHAL* keeper, ULONG expected) {
  VARIANT in = Scalar(VT_EMPTY, 0), out = Scalar(VT_EMPTY, 0);
  BSTR xml = nullptr;
  for (int turns = 0; turns < 200; ++turns) {
    // Code 9 puts the number of live objects into the out VARIANT. A failed call returns 0, which
    // matches none of the counts the tests expect, so it cannot pass for success.
    if (keeper->raw_Control(9, nullptr, &xml, &in, &out) != S_OK) return 0;
    if (out.ulVal == expected) break;
    usleep(10000);
  }
  // When the count never gets there in 200 turns with 10 ms pauses, the last one seen is returned
  // and the caller's check shows it.
  return out.ulVal;
}

TEST_F(Marshaling, MalformedMessagesCloseTheConnectionOnly) {
  _com_ptr_t<IZELHAL> keeper = Create(kStaHalClass);
  ASSERT_TRUE(keeper);
  std::vector<uint8_t> control = ValidBodies()[2];
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The length field agrees with the 8 bytes sent, so what is wrong with this record is its
  // shortness and not its count.
  std::vector<uint8_t> shortRecord{8, 0, 0, 0, 3, 0, 0, 0};
  std::vector<uint8_t> tooLong = CallOf(2, control);
  tooLong[0] = 0xFF, tooLong[1] = 0xFF, tooLong[2] = 0xFF, tooLong[3] = 0x7F;
  std::vector<uint8_t> pastEnd = control;
  // Byte 5 is the second byte of the string's length, after the four of lCC. The text has 45
  // characters or 90 bytes (0x5A), so the length becomes 0x405A, or 16474, far more than the body
  // holds.
  pastEnd[5] = 0x40;  // the input string's length reaches past the message
  std::vector<uint8_t> badType = control;
  // The in VARIANT's type: after lCC, the string (length and units), the out pointer's flag and
  // the in pointer's flag.
  size_t stringBytes = control[4] | (control[5] << 8) | (control[6] << 16) | (static_cast<size_t>(control[7]) << 24);
  // With the 90-byte string this is 4 + 4 + 90 + 1 + 1 = 100. It has to be kept in step with the
  // order of Control's arguments on the wire.
  size_t variantAt = 4 + 4 + stringBytes + 1 + 1;
  badType[variantAt] = VT_DISPATCH;
  // The high byte held the VT_ARRAY flag of the byte array; cleared, it leaves plain VT_DISPATCH.
  badType[variantAt + 1] = 0;
  std::vector<uint8_t> trailing = CallOf(2, control);
  trailing.push_back(0);
  // The length is written again to include the extra byte, so the message itself is consistent and
  // only the argument decoder can object.
  for (int i = 0; i < 4; ++i) trailing[i] = static_cast<uint8_t>(trailing.size() >> (8 * i));
  std::vector<Case> cases{
      {"short", shortRecord},
      {"longer than allowed", tooLong},
      {"unknown kind", Message(static_cast<lmn45::com::channel::MessageKind>(77), {})},
      {"unknown method", CallOf(9, control)},
      {"unknown interface index", [&] {
         std::vector<uint8_t> m = CallOf(2, control);
         m[12] = 5;
         return m;
       }()},
      {"string length past the end", CallOf(2, pastEnd)},
      {"VARIANT type not allowed", CallOf(2, badType)},
      {"bytes after the arguments", trailing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a connection of its own, since the one before it was closed by the server.
    int fd = ConnectBound();
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bad = c.bytes;
    // The bytes go out by plain send, exactly as built. MSG_NOSIGNAL turns a connection already
    // closed into an error result where SIGPIPE would end the test program.
    ASSERT_EQ(send(fd, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    EXPECT_TRUE(ClosedByServer(fd)) << "the connection is closed";
    close(fd);
    VARIANT in = Scalar(VT_EMPTY, 0), out = Scalar(VT_EMPTY, 0);
    BSTR xml = nullptr;
    EXPECT_EQ(keeper->raw_Control(3, nullptr, &xml, &in, &out), ZELHAL_RESULT_LLD_FAILED) << "others are served";
  }
  // Each ConnectBound call made another object in the keeper's server, so a count of 1 means that
  // only the keeper's own is left.
  EXPECT_EQ(LiveObjectsOnceReleased(keeper, 1), 1u) << "the objects of the closed connections were released";
}

// Clients that stop talking as they should hold up nobody: one that sends the first record of a
// long request and never the rest (the apartment's thread takes what has come and goes on), and
// one that sends requests and never reads the replies (the replies that its socket does not take
// wait in the connection's bounded queue, and once that is full the client is dropped, its object
// released), while the others are served all along.
TEST_F(Marshaling, ClientsThatStopHalfwayOrNeverReadHoldUpNoOther) {
  _com_ptr_t<IZELHAL> keeper = Create(kStaHalClass);
  ASSERT_TRUE(keeper);
  VARIANT in = Scalar(VT_EMPTY, 0), out = Scalar(VT_EMPTY, 0);
  BSTR xml = nullptr;
  int halfway = ConnectBound();
  ASSERT_GE(halfway, 0);
  std::vector<uint8_t> first = CallOf(2, std::vector<uint8_t>(lmn45::com::channel::kRecordBytes, 0));
  // The arguments alone fill a record, so the header and call fields push the message past it.
  // Cutting after the length was written leaves a first record that promises more.
  first.resize(lmn45::com::channel::kRecordBytes);  // the header counts more than this record
  ASSERT_EQ(send(halfway, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(keeper->raw_Control(3, nullptr, &xml, &in, &out), ZELHAL_RESULT_LLD_FAILED) << "the others are served";

  int silent = ConnectBound();
  ASSERT_GE(silent, 0);
  const std::vector<uint8_t> unlock = CallOf(1, ValidBodies()[1]);
  bool dropped = false;
  // The bound only ends the loop if the client is never dropped; the check after the loop then
  // fails.
  for (int sent = 0; sent < 100000 && !dropped; ++sent) {
    pollfd p{silent, POLLOUT, 0};
    // poll also returns 1 for a connection that was hung up, so a drop gets through to send, which
    // reports it.
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "the server stopped taking requests after " << sent;
    ssize_t n = send(silent, unlock.data(), unlock.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer is not a drop: the round is used up and the loop waits for room again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    dropped = n < 0;
    // The others are tried on every 32nd round, starting with the first, so the check covers the
    // time while the replies pile up.
    if (!dropped && sent % 32 == 0) {
      ASSERT_EQ(keeper->raw_Control(3, nullptr, &xml, &in, &out), ZELHAL_RESULT_LLD_FAILED)
          << "the others are served after request " << sent;
    }
  }
  EXPECT_TRUE(dropped) << "the client that does not read is dropped";
  close(silent);
  // The two that remain are the keeper's object and that of the halfway connection, which is still
  // open.
  EXPECT_EQ(LiveObjectsOnceReleased(keeper, 2), 2u)
      << "the dropped client's object is released, the stalled one's lives on";
  close(halfway);
  EXPECT_EQ(LiveObjectsOnceReleased(keeper, 1), 1u) << "its end releases it";
}

}  // namespace
