/*
 * Keeps the process's one hook in an atomic, so threads swap or read it without a lock.
 */
#include "platform/thread/PumpingWait.h"

#include <atomic>

namespace lmn45::platform {
namespace {

std::atomic<PumpingWaitHook> g_hook{nullptr};

}  // namespace

PumpingWaitHook SetPumpingWaitHook(PumpingWaitHook hook) { return g_hook.exchange(hook); }

PumpingWaitHook GetPumpingWaitHook() { return g_hook.load(); }

}  // namespace lmn45::platform
