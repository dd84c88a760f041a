// The message-pumping wait on a Qt GUI thread: while it waits, the thread runs its Qt event
// loop (timers, input, posted events, deferred deletes), as a Windows GUI thread keeps its
// window messages flowing. The wait blocks in Qt's event dispatcher until the handle is
// signalled or the time is up; a helper thread waits for the handle on the platform's waits
// (and so on its clock) and wakes the dispatcher. An application that is ending still runs its
// events here. Other threads, and processes without a
// QCoreApplication, keep the plain pumping wait. Platform thread messages posted to the GUI
// thread are dispatched by the plain pumping wait only, not during a Qt wait.
//
// Loading this library installs the wait; a module calls InstallQtPumpingWait to make sure it
// is linked and installed.
#pragma once

namespace lmn45::platform::qt {

void InstallQtPumpingWait();

}  // namespace lmn45::platform::qt
