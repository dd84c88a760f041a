// A simulated LMN45 in this process for the benchmarks: a fresh root with the staged drive
// tree, the manual clock (so the driver's waits cost no real time), the device plugged in with
// its device key and the HAL service's power-on event, a feeder with plenty of test-pattern
// sheets, no logging. The driver is called through the same Control and Read code as its
// exports, as the HAL service calls them.
#pragma once

#include <memory>
#include <string>

#include "interfaces/LLDBoundaryCodes.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"
#include "platform/clock/Clock.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::sim {
class ScannerModel;
class SimDevice;
class ModelPageSource;
}  // namespace lmn45::sim

namespace lmn45::bench {

enum class ScanMode { Colour, Grey, LineArt, ColourJpeg, GreyJpeg };

struct ScanChoice {
  ScanMode mode = ScanMode::Grey;
  bool duplex = false;
};

// "colour", "grey/jpeg", ... and "simplex" or "duplex", for benchmark names.
std::string ModeName(ScanMode mode);
std::string ChoiceName(const ScanChoice& choice);
bool IsColour(ScanMode mode);
bool IsJpeg(ScanMode mode);
// The driver's largest block of this mode: 0x40000 for colour, 0x20000 otherwise.
size_t BlockLimit(ScanMode mode);

// The outcome of one Read call.
struct ReadOutcome {
  DWORD code = 0;       // 0, or the driver's error code
  size_t bytes = 0;     // bytes written into the buffer
  DWORD boundary = 0;
};

class InProcessScanner {
 public:
  InProcessScanner();
  ~InProcessScanner();
  InProcessScanner(const InProcessScanner&) = delete;
  InProcessScanner& operator=(const InProcessScanner&) = delete;

  // Opens the device, applies the settings of the choice and locks it. False with the reason.
  bool Start(const ScanChoice& choice, std::string& error);
  // One Read of at most size bytes. The block's metadata document is freed at once.
  ReadOutcome Read(BYTE* buffer, size_t size);
  // The settings' current document after Start.
  const std::wstring& CurrentSettings() const { return m_current; }
  // Time spent so far in the simulator's page source (making and encoding the image data).
  double SourceNanos() const { return m_sourceNanos; }
  // Time spent so far in the simulated device (its model, page source and data queue).
  double DeviceNanos() const { return m_deviceNanos; }
  // Forgets the simulator's record of the transfers so far (it keeps a copy of every block).
  void DropTranscript();

 private:
  bool Call(DWORD code, const wchar_t* in, std::wstring* out, BYTE* pIn, size_t sizeIn, BYTE* pOut,
            size_t* sizeOut, std::string& error);

  ::lmn45::testing::TempRoot m_root;
  platform::clock::ManualClock m_clock;
  std::shared_ptr<sim::ScannerModel> m_model;
  std::shared_ptr<sim::SimDevice> m_device;
  std::shared_ptr<void> m_plug;
  std::wstring m_path;
  HANDLE m_powerOn = nullptr;
  void* m_handle = nullptr;
  std::wstring m_current;
  double m_sourceNanos = 0;
  double m_deviceNanos = 0;
};

// The driver's error code in a result document, 0xFFFFFFFF when there is none.
DWORD ErrorCodeOf(const std::wstring& result);
std::string Narrow(const std::wstring& text);

}  // namespace lmn45::bench
