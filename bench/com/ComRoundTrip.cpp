// One IZELHAL::Control round trip with a trivial code (3: the server answers 12 at once)
// through the proxy, the class's socket and the dispatch on the server's apartment thread,
// against a bare SOCK_SEQPACKET round trip of the same request and reply bytes between two
// processes, measured in the same run. The COM benchmarks report their time as a ratio of the
// baseline's ("ratio"; the goal is at most 2 for the apartment server).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/ZelTypeLibraries.h"
#include "interfaces/testing/HalTestObject.h"
#include "platform/com/Channel.h"
#include "platform/com/Com.h"
#include "platform/com/Marshal.h"
#include "platform/com/RegistryText.h"
#include "platform/testing/TempRoot.h"

#ifndef LMN45_BENCH_BUILD_DIR
#define LMN45_BENCH_BUILD_DIR ""
#endif

namespace {

using namespace lmn45;

constexpr LONG kTrivialCode = 3;

// Nanoseconds per round trip of the baseline, for the COM benchmark's ratio.
double g_baselineNanos = 0;
// One object per server class for every run of the COM benchmarks, so that one server serves
// them all.
_com_ptr_t<IZELHAL> g_apartmentHal, g_freeThreadedHal;

// The bytes of one Control call as the proxy writes them, and of its reply.
void CallBytes(std::vector<uint8_t>* request, std::vector<uint8_t>* reply) {
  const com::MethodInfo& control = com::interfaces::DescribeIZELHAL().methods[IZELHAL::kSlot_Control];
  LONG code = kTrivialCode;
  BSTR in = nullptr, out = nullptr;
  BSTR* pOut = &out;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  VARIANT* pa = &a;
  VARIANT* pb = &b;
  const void* args[] = {&code, &in, &pOut, &pa, &pb};
  com::wire::Writer call(com::channel::NewMessage(com::channel::MessageKind::Call));
  call.U32(0);
  call.U32(IZELHAL::kSlot_Control);
  com::marshal::WriteInArguments(control, args, 5, call);
  *request = call.Buffer();
  com::wire::Writer answer(com::channel::NewMessage(com::channel::MessageKind::Reply));
  answer.I32(ZELHAL_RESULT_LLD_FAILED);
  answer.U32(com::wire::kNullString);  // the out string
  answer.Variant(b);                   // the in/out VARIANT
  *reply = answer.Buffer();
}

void BM_SeqPacketRoundTrip(benchmark::State& state) {
  std::vector<uint8_t> request, reply;
  CallBytes(&request, &reply);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    std::vector<uint8_t> buffer(com::channel::kRecordBytes);
    while (recv(ends[1], buffer.data(), buffer.size(), 0) > 0) {
      if (send(ends[1], reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    _exit(0);
  }
  close(ends[1]);
  std::vector<uint8_t> buffer(com::channel::kRecordBytes);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    send(ends[0], request.data(), request.size(), MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(ends[0], buffer.data(), buffer.size(), 0));
  }
  g_baselineNanos =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  close(ends[0]);
  waitpid(child, nullptr, 0);
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

// The round trip to a server of clsid, held in hal.
void ControlRoundTrip(benchmark::State& state, REFCLSID clsid, _com_ptr_t<IZELHAL>& hal) {
  HRESULT hr = hal ? S_OK : hal.CreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_com: activation of the HAL test server: 0x%08X\n", static_cast<unsigned>(hr));
    state.SkipWithError("activation of the HAL test server failed");
    return;
  }
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  BSTR xml = nullptr;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(hal->raw_Control(kTrivialCode, nullptr, &xml, &in, &out));
  double nanos =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  if (g_baselineNanos > 0) state.counters["ratio"] = nanos / g_baselineNanos;
}

// The server's objects live in its single-threaded apartment (as the HAL service's do): its main
// thread's message wait watches the connection and reads and runs each call itself.
void BM_ComControlRoundTrip(benchmark::State& state) {
  ControlRoundTrip(state, zel::testing::kStaHalClass, g_apartmentHal);
}

// For comparison: a free-threaded server takes the call on the connection's thread.
void BM_ComControlRoundTripFreeThreaded(benchmark::State& state) {
  ControlRoundTrip(state, zel::testing::kMtaHalClass, g_freeThreadedHal);
}

BENCHMARK(BM_SeqPacketRoundTrip)->UseRealTime();
BENCHMARK(BM_ComControlRoundTrip)->UseRealTime();
BENCHMARK(BM_ComControlRoundTripFreeThreaded)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("LMN45_BUILD_DIR") == nullptr) setenv("LMN45_BUILD_DIR", LMN45_BENCH_BUILD_DIR, 1);
  testing::TempRoot root(testing::TempRoot::Staged);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(zel::RegisterZelTypeLibraries(false))) {
    std::fprintf(stderr, "bench_com: the type libraries are not staged\n");
    return 1;
  }
  for (auto [clsid, mode] : {std::pair{zel::testing::kStaHalClass, L"sta"}, std::pair{zel::testing::kMtaHalClass, L"mta"}}) {
    std::wstring key = L"Software\\Classes\\CLSID\\" + com::reg::GuidText(clsid);
    com::reg::WriteString(HKEY_LOCAL_MACHINE, key + L"\\LocalServer32", nullptr,
                          std::wstring(L"\"C:\\Program Files\\Common Files\\Kestrelon\\zelhaltestserver.exe\" ") + mode);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_apartmentHal = nullptr;
  g_freeThreadedHal = nullptr;
  CoUninitialize();
  return 0;
}
