#pragma once

namespace toolkit::detail {

// Ends the process at once, with a line on stderr and status 1, when the connection to the X
// display breaks (the server ended or crashed, a forwarded session dropped). Xlib would otherwise
// call exit(), whose clean-up closes windows over the dead connection and then waits on it
// forever, at full speed. Windows has no such connection.
void endProcessWhenDisplayIsLost();

}  // namespace toolkit::detail
