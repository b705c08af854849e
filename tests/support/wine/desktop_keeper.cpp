// Keeps Wine's desktop process up for a whole test run: scripts/windows/test.sh starts it before
// the tests, waits for its one line saying the desktop is up, and has Wine's server end it last.
//
// Wine starts its desktop process (explorer.exe /desktop) for the first program that needs a
// desktop, and ends it shortly after the last such program has gone. Started by a test, it
// inherits that test's standard error, which is CTest's pipe: CTest then waits for the pipe to
// close, and the test, although it passed, seems to run until its timeout. Started by this
// program and kept up by it, the desktop holds no test's output.

#include <windows.h>

#include <cstdio>

int main() {
  GetDesktopWindow();  // starts Wine's desktop process when it is not up, and waits for it
  std::puts("desktop up");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
