// An IZELHAL of the tests, served by zelhaltestserver and used in process. Control answers by
// code (the low byte of lCC):
//   1  echo: *pstrXMLOut := a copy of strXMLIn (null stays null), *pvBufOut := a copy of *pvBufIn
//   2  *pstrXMLOut := "<Out vt=\"N\"/>" with the type pvBufOut came in with; *pvBufOut := VT_UI4 42
//   3  answers 12, 4 answers 170 (results, not failures)
//   5  waits in a pumping wait (at most 20 s) until some client sends code 6; S_OK when it came
//   6  ends the wait of code 5 (S_FALSE when no call waits)
//   7  *pstrXMLOut := "<Caller pid=\"P\" uid=\"U\"/>", the caller's identity
//   8  ends the server process in the middle of the call
//   9  *pvBufOut := VT_UI4 the number of live objects
//   10 *pvBufOut := VT_DISPATCH (a type the wire does not carry)
//   11 S_OK while a call of code 5 waits, else S_FALSE (the wait goes on)
//   other codes: E_NOTIMPL
// LockScanner takes a process-wide lock for the object (170 while another object holds it);
// the object's final Release drops it. A final Release while a call of code 5 of the object
// waits ends the server process (exit code 9).
#pragma once

#include <atomic>

#include "interfaces/IZELHAL.h"
#include "platform/com/ClassFactory.h"

namespace lmn45::zel::testing {

inline constexpr CLSID kStaHalClass = {0x5A0E7001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x01}};
inline constexpr CLSID kMtaHalClass = {0x5A0E7002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x02}};
// Served by an apartment server whose COM security grants access to authenticated users, and
// by one whose security denies it to its own user.
inline constexpr CLSID kGrantingHalClass = {0x5A0E7004, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x04}};
inline constexpr CLSID kDenyingHalClass = {0x5A0E7005, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x05}};
// Served by an apartment server that a service start brings up.
inline constexpr CLSID kServiceHalClass = {0x5A0E7006, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x06}};
// Served by an apartment server that carries no binding of IZELHAL: its stub calls the object
// by slot from the registered type library's description.
inline constexpr CLSID kUnboundHalClass = {0x5A0E7007, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x07}};
// Registered with a LocalServer32 whose program never offers the class.
inline constexpr CLSID kSilentHalClass = {0x5A0E7003, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x03}};

// Live test objects in this process.
int LiveHalObjects();
// Called when the last live object is released (once per such moment); may be empty.
void SetLastObjectReleased(void (*handler)());

// The class object of the test class.
IClassFactory* HalTestFactory();

}  // namespace lmn45::zel::testing
