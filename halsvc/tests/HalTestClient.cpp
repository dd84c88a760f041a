// halsvctestclient <clsid>: a client process of a service class in the tests. It reads one
// command per line from standard input and answers each with one line "<command> 0x%08X" (the
// HRESULT) on standard output:
//   create        CoCreateInstance of the class (local server) for IZELHAL
//   pid           Control 35 with its own process id
//   claim N       Control 35 with process id N
//   open          Control 14
//   lock T        LockScanner (own process id, T ms)
//   lockas N T    LockScanner (process id N, T ms)
//   unlock        UnlockScanner
//   release       releases the object
//   end           releases the object and waits for the services it started as plain local
//                 servers to end: " <exit code>" of each after the HRESULT
//   become U      the process takes the user id U (and its group) from now on
//   quit          ends the process
// and the control commands of ClientControl.h.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "halsvc/testing/LocalServers.h"
#include "halsvc/tests/ClientControl.h"
#include "interfaces/IZELHAL.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"

namespace {

HRESULT ControlWithValue(IZELHAL* hal, LONG code, VARIANT in) {
  BSTR out = nullptr;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = hal->raw_Control(code, nullptr, &out, &in, &result);
  SysFreeString(out);
  VariantClear(&result);
  return hr;
}

VARIANT Number(DWORD value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CLSID clsid{};
  if (FAILED(CLSIDFromString(lmn45::platform::FromUtf8(argv[1]).c_str(), &clsid))) return 2;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IZELHAL* hal = nullptr;
  LONG own = static_cast<LONG>(getpid());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    HRESULT hr = E_INVALIDARG;
    LONG status = 0;
    std::string extra;
    if (command == "quit") break;
    if (command == "become") {
      unsigned user = 0;
      words >> user;
      hr = setgid(user) == 0 && setuid(user) == 0 ? S_OK : E_ACCESSDENIED;
    } else if (command == "end") {
      lmn45::halsvc::testing::LocalServers servers;
      if (hal) hal->Release();
      hal = nullptr;
      for (DWORD code : servers.WaitForEnd()) extra += " " + std::to_string(code);
      hr = S_OK;
    } else if (command == "create") {
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZELHAL, reinterpret_cast<void**>(&hal));
    } else if (lmn45::halsvc::testing::IsControlCommand(command) &&
               (hal || !lmn45::halsvc::testing::NeedsObject(command))) {
      std::string rest;
      std::getline(words >> std::ws, rest);
      extra = lmn45::halsvc::testing::RunControlCommand(hal, command, rest, &hr);
    } else if (!hal) {
      hr = E_POINTER;
    } else if (command == "pid" || command == "claim") {
      DWORD pid = static_cast<DWORD>(own);
      if (command == "claim") words >> pid;
      hr = ControlWithValue(hal, 35, Number(pid));
    } else if (command == "open") {
      hr = ControlWithValue(hal, 14, Number(0));
    } else if (command == "lock" || command == "lockas") {
      LONG pid = own;
      DWORD timeout = 0;
      if (command == "lockas") words >> pid;
      words >> timeout;
      hr = hal->raw_LockScanner(pid, &status, timeout);
    } else if (command == "unlock") {
      hr = hal->raw_UnlockScanner(&status);
    } else if (command == "release") {
      hal->Release();
      hal = nullptr;
      hr = S_OK;
    }
    std::printf("%s 0x%08X%s\n", command.c_str(), static_cast<unsigned>(hr), extra.c_str());
    std::fflush(stdout);
  }
  if (hal) hal->Release();
  lmn45::halsvc::testing::ReleaseControlObjects();
  CoUninitialize();
  return 0;
}
