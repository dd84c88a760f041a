// A service run by systemd instead of lmn45scm tells it its state through $NOTIFY_SOCKET
// ("READY=1" once it runs, "STOPPING=1" once it stops).
#pragma once

#include <string>

namespace lmn45::platform::services {

// Whether the process runs as a systemd unit (INVOCATION_ID or NOTIFY_SOCKET is set).
bool RunsAsSystemdUnit();
// One notification datagram; false when there is no socket or the send failed.
bool NotifySystemd(const std::string& state);

}  // namespace lmn45::platform::services
