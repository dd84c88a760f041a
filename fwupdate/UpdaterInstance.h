// The named objects that keep one updater per scanner: the semaphore that the running updater
// holds and the event by which a later start brings it to the front.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// The symbolic name with every backslash made an underscore.
std::wstring UpdaterObjectSuffix(const std::wstring& symbolicName);
std::wstring UpdaterSemaphoreName(const std::wstring& symbolicName);
std::wstring UpdaterEventName(const std::wstring& symbolicName);

// Creates the scanner's semaphore (count 1 of 1) and answers its handle, which the caller keeps
// while it runs. The create is the test: when the semaphore exists already, or the create is
// refused, another updater runs for the scanner; its event is signalled and null is answered.
HANDLE ClaimUpdaterInstance(const std::wstring& symbolicName);

// Signals the event of the updater that runs for the scanner (created when missing; opened for
// signalling when creating it is refused for lack of access). False when neither works.
bool SignalRunningUpdater(const std::wstring& eventName);
