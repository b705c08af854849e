#pragma once

#include <string>
#include <string_view>

namespace updater::check_helper {

// The check helper's whole work: takes one request, fetches the feed and its
// signature over HTTPS, accepts them only when the signature checks out under a trusted key and
// the feed parses, and returns one answer (check_helper/protocol.h).
std::string answerCheckRequest(std::string_view request);

}  // namespace updater::check_helper
