// Session, power and device events for a client's scanner object while a call of the client runs
// on it, in the test's process with the scripted driver: the service control handler hands the
// event over at once, and the event reaches the client's device session as soon as the call lets
// go of the device: between two driver reads of a long read, when an open has its device, when
// a lock that waited for the device or a control code returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halsvc/ZELHALClasses.h"
#include "halsvc/ZELHALServiceModule.h"
#include "halsvc/testing/ScannerReadClient.h"
#include "halsvc/tests/DeviceEventRecord.h"
#include "halsvc/tests/ScriptedDriverFiles.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/ZelControlCodes.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/com/Com.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Message.h"
#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/testing/RasterMMInstall.h"

namespace lmn45::halsvc {
namespace {

using testing::DeviceRecord;
using testing::IsCallOf;
using testing::ScriptedAnswer;

constexpr wchar_t kEventScannerName[] = L"\\\\?\\usb#vid_2f45&pid_0145#EVT01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// A block's metadata as the driver gives it: the elements a read copies into the raster block,
// the image not the stream's first (no background data is asked for).
constexpr char kBlockMetadata[] =
    "<Result><Address><Page>1</Page><Side>Front</Side><ScanMode>Simplex</ScanMode>"
    "<ImageFromTheStream>2</ImageFromTheStream></Address><Format><Compression>None</Compression>"
    "<Pixels>Gray</Pixels><Interleave>None</Interleave><LineOrder>Normal</LineOrder><PixelOrder>Normal</PixelOrder>"
    "<PixelGender>Normal</PixelGender><BitOrder>Normal</BitOrder><BytesPerLine>16</BytesPerLine></Format></Result>";
constexpr char kGoneResult[] =
    "<Result><ErrorCode>32768</ErrorCode><Description>The scanner is not connected.</Description></Result>";

// The bytes of a session event code as the driver gets them, in a recorded line.
std::string EventBytes(DWORD code) {
  return " bytes=" + testing::HexBytes(reinterpret_cast<const BYTE*>(&code), sizeof(code)) + " out=null";
}

// Whether a recorded line is a held call's mark that its wait has begun.
bool Waiting(const std::string& line) {
  static const std::string kMark = " waiting";
  return line.size() >= kMark.size() && line.compare(line.size() - kMark.size(), kMark.size(), kMark) == 0;
}

// The session-event lines recorded from the index on, each without its head and handle: its
// bytes and whether the driver refused it.
std::vector<std::string> Tellings(const std::vector<std::string>& calls, size_t from = 0) {
  std::vector<std::string> tellings;
  for (size_t i = from; i < calls.size(); ++i) {
    if (!IsCallOf(calls[i], ZELLLD_CC_SESSION_STATE_CHANGED)) continue;
    tellings.push_back(calls[i].substr(calls[i].find(" bytes=")));
  }
  return tellings;
}

class SessionEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::PlaceScriptedDriver());
    ASSERT_TRUE(rastermm::testing::InstallRasterMemoryManager());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_5.exe", &identity), 0);
    identity.symbolicName = kEventScannerName;
    identity.driverFileName = testing::kScriptedDriverPath;
    m_module = std::make_unique<CZELHALServiceModuleT>(identity);
    m_factory = ClassObjectOf(identity.clsid);
    ASSERT_NE(m_factory, nullptr);
  }
  void TearDown() override {
    testing::ReleaseScriptedCalls();
    DropObject();
    m_module.reset();
    CoUninitialize();
  }

  // A client's object with its process id told, and the device open unless asked otherwise.
  void NewObject(bool open = true) {
    DropObject();
    ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&m_hal)), S_OK);
    ASSERT_EQ(Control(ZELHAL_CC_SET_PROCESS_ID, static_cast<DWORD>(getpid())), S_OK);
    if (open) {
      ASSERT_EQ(Control(ZELHAL_CC_OPEN), S_OK);
    }
  }
  void DropObject() {
    if (!m_hal) return;
    LONG status = 0;
    m_hal->raw_UnlockScanner(&status);
    m_hal->Release();
    m_hal = nullptr;
  }
  HRESULT Control(LONG code, DWORD value = 0) { return testing::ControlWithValue(m_hal, code, nullptr, value); }
  HRESULT Lock() {
    LONG status = 0;
    return m_hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000);
  }
  // Runs call on a thread of its own while the driver holds the code's call (in a wait that
  // holds none of the driver's locks, when waits); the events are handed to the service control
  // handler meanwhile, and the held call is let go afterwards. The calls recorded from the held
  // one on.
  std::vector<std::string> DuringHeldCall(DWORD heldCode, bool waits, const std::function<HRESULT()>& call,
                                          const std::function<void()>& events) {
    const size_t mark = testing::ScriptedCalls().size();
    testing::HoldScriptedCalls();
    testing::SetScriptedAnswers({ScriptedAnswer{heldCode, true, -1, "", "", !waits, waits, waits}});
    HRESULT called = E_UNEXPECTED;
    std::thread caller([&] { called = call(); });
    size_t held = 0;
    // A waiting call has let the driver lock go once its wait has begun.
    auto heldLine = [&](const std::string& line) { return IsCallOf(line, heldCode) && (!waits || Waiting(line)); };
    EXPECT_TRUE(testing::WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
      for (held = mark; held < calls.size() && !heldLine(calls[held]); ++held) {
      }
      return held < calls.size();
    })) << "the call never reached the driver";
    events();
    testing::ReleaseScriptedCalls();
    caller.join();
    EXPECT_EQ(called, S_OK);
    std::vector<std::string> calls = testing::ScriptedCalls();
    return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(held, calls.size())),
                                    calls.end());
  }
  void SessionChange(DWORD type) {
    EXPECT_EQ(m_module->HandlerEx(SERVICE_CONTROL_SESSIONCHANGE, type, nullptr), static_cast<DWORD>(NO_ERROR));
  }

  lmn45::testing::TempRoot m_root;
  std::unique_ptr<CZELHALServiceModuleT> m_module;
  IClassFactory* m_factory = nullptr;
  IZELHAL* m_hal = nullptr;
};

TEST_F(SessionEventTest, AnEventDuringACallReachesTheSessionWhenTheCallLetsGoOfTheDevice) {
  struct Case {
    const char* name;
    DWORD heldCode;
    bool waits;  // the held call waits holding none of the driver's locks
    bool openFirst;
    std::function<HRESULT()> call;
    std::vector<std::string> tellings;  // after the held call began
  };
  const std::string locked = EventBytes(WTS_SESSION_LOCK);
  const Case cases[] = {
      // The driver has the device in the lock's wait for the scanner, which lets the service's
      // driver lock go and holds no scanner lock: it refuses the event, which is told again
      // when the lock returns.
      {"a lock waiting for the device", ZELLLD_CC_LOCK, true, true, [this] { return Lock(); },
       {locked + " in-use", locked}},
      // A control code holds the service's driver lock: the event waits for the call's end.
      {"a control code", ZELLLD_CC_INFO, false, true, [this] { return Control(ZELHAL_CC_INFO); }, {locked}},
      // The open holds the scanner lock: the event waits for it and reaches the new session.
      {"an open", ZELLLD_CC_OPEN, false, false, [this] { return Control(ZELHAL_CC_OPEN); }, {locked}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewObject(c.openFirst);
    std::vector<std::string> calls =
        DuringHeldCall(c.heldCode, c.waits, c.call, [this] { SessionChange(WTS_SESSION_LOCK); });
    EXPECT_EQ(Tellings(calls), c.tellings);
    for (const std::string& line : calls) {
      if (IsCallOf(line, ZELLLD_CC_SESSION_STATE_CHANGED)) {
        EXPECT_EQ(line.find(" handle=0 "), std::string::npos);
      }
    }
  }
}

// The service control thread has taken the event, and the driver has refused it for the call
// that has the device (waiting, holding none of the driver's locks); that call ends before the
// event is put back. The end of the call still gets the event to the session: the delivery
// tries again once the call is over.
TEST_F(SessionEventTest, AnEventRefusedForACallThatEndsBeforeItIsPutBackStillReachesTheSession) {
  NewObject();
  const size_t mark = testing::ScriptedCalls().size();
  testing::HoldScriptedCalls();
  testing::SetScriptedAnswers({ScriptedAnswer{ZELLLD_CC_INFO, true, -1, "", "", false, true, true}});
  std::atomic<bool> ended{false};
  HRESULT called = E_UNEXPECTED;
  std::thread caller([&] {
    called = Control(ZELHAL_CC_INFO);
    ended = true;
  });
  ASSERT_TRUE(testing::WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
    return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end(),
                       [](const std::string& line) { return IsCallOf(line, ZELLLD_CC_INFO) && Waiting(line); });
  })) << "the call never began its wait in the driver";
  // Held between the driver's refusal and the putting back: the call goes on and ends meanwhile.
  const std::thread::id control = std::this_thread::get_id();
  bool sawRefusal = false;
  lmn45::platform::SetTestPointHandler([&](const char* point) {
    if (std::string(point) != "SessionEvent.Refused" || std::this_thread::get_id() != control || sawRefusal) return;
    sawRefusal = true;
    testing::ReleaseScriptedCalls();
    caller.join();
  });
  SessionChange(WTS_SESSION_LOCK);
  lmn45::platform::SetTestPointHandler({});
  if (caller.joinable()) {
    testing::ReleaseScriptedCalls();
    caller.join();
  }
  ASSERT_TRUE(sawRefusal) << "the driver did not refuse the event during the call";
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(called, S_OK);
  std::vector<std::string> calls = testing::ScriptedCalls();
  const std::string locked = EventBytes(WTS_SESSION_LOCK);
  EXPECT_EQ(Tellings(calls, mark), (std::vector<std::string>{locked + " in-use", locked}));
}

// An object that makes no call of its own gets its event while another object's call is in the
// driver: the event reaches its session once that call has ended (the service's main loop offers
// it again), not only at its own next call (which may never come).
TEST_F(SessionEventTest, AnIdleObjectsEventReachesItsSessionAfterAnotherObjectsCall) {
  std::atomic<DWORD> loopThread{0};
  std::thread loop([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue, before the quit can be posted
    loopThread = GetCurrentThreadId();
    m_module->RunMainLoop();
  });
  while (loopThread == 0) std::this_thread::yield();
  struct EndLoop {
    std::thread& loop;
    DWORD thread;
    ~EndLoop() {
      PostThreadMessageW(thread, WM_QUIT, 0, 0);
      loop.join();
    }
  } endLoop{loop, loopThread};
  NewObject();
  IZELHAL* other = nullptr;
  ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&other)), S_OK);
  ASSERT_EQ(testing::ControlWithValue(other, ZELHAL_CC_SET_PROCESS_ID, nullptr, static_cast<DWORD>(getpid())), S_OK);
  ASSERT_EQ(testing::ControlWithValue(other, ZELHAL_CC_OPEN), S_OK);
  // The idle object's handle is the one whose open came first.
  const std::string idleHandle = " handle=" + std::to_string(testing::kFirstScriptedHandle) + " ";
  const size_t mark = testing::ScriptedCalls().size();
  testing::HoldScriptedCalls();
  testing::SetScriptedAnswers({ScriptedAnswer{ZELLLD_CC_INFO, true, -1, "", "", true}});
  HRESULT called = E_UNEXPECTED;
  std::thread caller([&] { called = testing::ControlWithValue(other, ZELHAL_CC_INFO); });
  ASSERT_TRUE(testing::WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
    return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end(),
                       [](const std::string& line) { return IsCallOf(line, ZELLLD_CC_INFO); });
  })) << "the other object's call never reached the driver";
  SessionChange(WTS_SESSION_LOCK);
  testing::ReleaseScriptedCalls();
  caller.join();
  EXPECT_EQ(called, S_OK);
  const bool told = testing::WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
    return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end(),
                       [&](const std::string& line) {
                         return IsCallOf(line, ZELLLD_CC_SESSION_STATE_CHANGED) &&
                                line.find(idleHandle) != std::string::npos;
                       });
  });
  EXPECT_TRUE(told) << "the idle object's session never got the event";
  LONG status = 0;
  other->raw_UnlockScanner(&status);
  other->Release();
}

TEST_F(SessionEventTest, AtMostSixteenEventsWaitForACallAndTheNewestAreKept) {
  NewObject(false);
  const DWORD types[] = {1, 2, 5, 6, 7, 8};
  std::vector<std::string> sent;
  std::vector<std::string> calls = DuringHeldCall(
      ZELLLD_CC_OPEN, false, [&] { return Control(ZELHAL_CC_OPEN); },
      [&] {
        for (size_t i = 0; i < kQueuedSessionEventsMax + 4; ++i) {
          const DWORD type = types[i % std::size(types)];
          SessionChange(type);
          sent.push_back(EventBytes(type));
        }
      });
  EXPECT_EQ(Tellings(calls), std::vector<std::string>(sent.end() - kQueuedSessionEventsMax, sent.end()));
}

// A long read: the scripted driver gives blocks until its session has been told an event, then
// fails as a driver does whose device went.
TEST_F(SessionEventTest, ARemovalOrASuspendDuringALongReadReachesTheSessionAndTheReadEndsWithTheDriversError) {
  struct Case {
    const char* name;
    DWORD control, eventType;
    bool deviceRecord;
    DWORD told;
  };
  const Case cases[] = {
      {"removal", SERVICE_CONTROL_DEVICEEVENT, DBT_DEVICEREMOVECOMPLETE, true, 0x8004},
      {"suspend", SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, false, 0x4004},
  };
  // Without the event the job ends after this many blocks, and the read with it.
  constexpr long long kBlocksOfTheJob = 3000;
  testing::SetScriptedRead({16, kBlocksOfTheJob, kBlockMetadata, kGoneResult});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewObject();
    ASSERT_EQ(Lock(), S_OK);
    IRasterBlocksPtr blocks;
    ASSERT_EQ(blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
    ASSERT_EQ(blocks->raw_Allocate(0x10000, 4), S_OK);
    IUnknown* buffer = nullptr;
    ASSERT_EQ(blocks->raw_GetBuffer(&buffer), S_OK);
    IVBufferPtr raster(buffer, 0);
    buffer->Release();
    CComBSTR rasterName(raster->GetName().c_str()), metaName(L"None");

    const size_t mark = testing::ScriptedCalls().size();
    HRESULT read = E_UNEXPECTED;
    std::thread reader([&] { read = m_hal->raw_Read(rasterName, metaName, 3); });
    EXPECT_TRUE(testing::WaitForScriptedCalls([&](const std::vector<std::string>& calls) {
      return std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end(),
                           [](const std::string& line) { return line.rfind("Read ", 0) == 0; }) >= 3;
    })) << "the read did not begin";
    std::vector<BYTE> record = DeviceRecord(kEventScannerName);
    EXPECT_EQ(m_module->HandlerEx(c.control, c.eventType, c.deviceRecord ? record.data() : nullptr),
              static_cast<DWORD>(NO_ERROR));
    reader.join();

    EXPECT_EQ(read, E_FAIL);
    std::vector<std::string> calls = testing::ScriptedCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())));
    EXPECT_EQ(Tellings(calls), std::vector<std::string>{EventBytes(c.told)});
    // The read after the event is the last one, and the driver's error is the block's.
    auto told = std::find_if(calls.begin(), calls.end(),
                             [](const std::string& line) { return IsCallOf(line, ZELLLD_CC_SESSION_STATE_CHANGED); });
    EXPECT_EQ(std::count_if(told, calls.end(), [](const std::string& line) { return line.rfind("Read ", 0) == 0; }),
              1);
    IRasterBlockDescriptorPtr descriptor(blocks.GetInterfacePtr(), 0);
    ASSERT_TRUE(descriptor);
    std::vector<LONG> errors;
    for (HRESULT hr = blocks->raw_FirstBlock(); hr == S_OK; hr = blocks->raw_NextBlock()) {
      LONG error = 0;
      EXPECT_EQ(descriptor->raw_GetErrorCode(&error), S_OK);
      if (error != 0) errors.push_back(error);
    }
    EXPECT_EQ(errors, std::vector<LONG>{LLD_ERR_CANNOT_CONNECT});
  }
}

}  // namespace
}  // namespace lmn45::halsvc
