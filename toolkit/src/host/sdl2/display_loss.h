#pragma once

namespace toolkit::detail {

// Ends the process at once, with a line on stderr and status 1, when the connection to the X
// display breaks (the server ended or crashed, a forwarded session dropped). Xlib would otherwise
// call exit(), whose clean-up closes windows over the dead connection and then waits on it
// forever, at full speed. Windows has no such connection.
void endProcessWhenDisplayIsLost();

// Keeps the program running when the display refuses one request. Requests reach the server
// after the fact, so one may name a window that closed meanwhile (SDL wakes its event wait with
// a message to a window, from any thread); Xlib's default answer to that is to end the process.
// Such a request to a window that is gone is dropped quietly; any other refusal gets a line on
// stderr. Call after SDL's video start, which installs a handler of its own.
void continueWhenARequestFails();

}  // namespace toolkit::detail
