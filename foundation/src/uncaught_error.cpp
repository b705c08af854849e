#include "foundation/uncaught_error.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace foundation {
namespace {

std::mutex handlerMutex;
UncaughtErrorHandler& currentHandler() {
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
  UncaughtErrorHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = currentHandler();
  }
  if (handler) {
    handler(std::move(error));
    return;
  }
  std::fprintf(stderr, "Uncaught error: %s\n", describeError(std::move(error)).c_str());
}

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
  std::lock_guard lock(handlerMutex);
  return std::exchange(currentHandler(), std::move(handler));
}

}  // namespace foundation
