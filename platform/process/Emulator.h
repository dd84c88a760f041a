// Programs built for another processor that the kernel runs under an emulator (qemu-user,
// started through a binfmt_misc handler). The kernel knows such a process by the emulator: its
// image (/proc/PID/exe) is the emulator's file and its command line is the emulator's path,
// the program's path as it was started, then the program's arguments (with the handler's P
// flag the program's own first word comes between). The emulator answers the program's own
// /proc/self entries with the program's. It also runs a thread of its own in the process.
#pragma once

#include <string>

namespace lmn45::process {

// Whether image (a host path) is an emulator's file: the interpreter of an enabled binfmt_misc
// handler, or the emulator this process runs under (the kernel's image of this process when it
// is not the program the process sees as /proc/self/exe).
bool IsEmulatorImage(const std::string& image);

// Whether a thread of an emulated process, by the text of its /proc status, is the emulator's
// own: qemu starts its own threads with every signal blocked but SIGILL, SIGFPE and SIGSEGV.
// A thread of the program never has that set: the emulator gives it the program's mask without
// SIGSEGV and SIGBUS, or, inside the emulator's own critical steps, every signal blocked.
bool IsEmulatorThread(const std::string& status);

}  // namespace lmn45::process
