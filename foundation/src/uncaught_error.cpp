/*
 * Passes an uncaught error to the registered handler or, without one, writes it as one line. A
 * mutex guards the handler, which may be replaced from another thread.
 */
#include "foundation/uncaught_error.h"

#include <mutex>
#include <utility>

#include "error_line.h"

namespace foundation {
namespace {

std::mutex handlerMutex;
UncaughtErrorHandler& currentHandler() {
  // Made at first use, so it works during static initialisation too.
  static UncaughtErrorHandler handler;
  return handler;
}

}  // namespace

std::string describeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void reportUncaughtError(std::exception_ptr error) {
  // Copied under the lock and called without it, so that a handler may call
  // setUncaughtErrorHandler without a deadlock.
  UncaughtErrorHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = currentHandler();
  }
  if (handler) {
    handler(std::move(error));
    return;
  }
  writeErrorLine("Uncaught error: " + describeError(std::move(error)));
}

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
  std::lock_guard lock(handlerMutex);
  // The previous handler goes back to the caller, who can restore it later.
  return std::exchange(currentHandler(), std::move(handler));
}

}  // namespace foundation
