#pragma once

// Where failures go that no caller awaits, such as a spawned task that ends with an exception.
// Start with `foundation::reportUncaughtError(std::current_exception())` in a catch block, or
// replace the handler to show failures another way.

#include <exception>
#include <functional>
#include <string>

namespace foundation {

// Where failures go that no caller awaits: a spawned task that ends with an exception. The default
// handler writes one line to stderr; applications and tests may replace it.
using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;

void reportUncaughtError(std::exception_ptr error);

// Returns the previous handler so that a scope can restore it. An empty handler restores the
// default.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);

// The message of an exception for reports, "unknown error" for non-standard ones.
std::string describeError(std::exception_ptr error);

}  // namespace foundation
