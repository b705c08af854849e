#pragma once

// The failure of an updater request that could not be taken (updater.h). Start with
// `catch (const updater::RequestRefused& refused)` around a request.

#include <stdexcept>

namespace updater {

// The failure of an updater request that could not be taken; what() says why.
class RequestRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace updater
