// What the host's start needs of the host platform beside the interface.
#pragma once

namespace platform::host {

// SIGTERM, SIGHUP and SIGPIPE remove a half-written file and restore the
// terminal before they end the process as usual; SIGXFSZ is ignored, so a
// write past a file size limit fails instead of killing the process.
void installSignalHandlers();

}  // namespace platform::host
