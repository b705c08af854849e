// The check helper: a small program the updater starts for each check. It reads the request on
// its standard input, fetches and checks the feed, and writes its answer to its standard output
// (docs/updater.md, "The check helper").

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "check_helper/check_helper.h"
#include "foundation/library_search.h"
#include "system/pipe.h"

int main(int argc, char** argv) {
  foundation::loadLibrariesOnlyFromProgramAndSystemFolders();
  if (argc != 2 || std::string_view(argv[1]) != "--check") {
    std::fputs("usage: updater_check_helper --check (started by the updater, not by hand)\n",
               stderr);
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string request;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  // A request is never larger than a pipe write; more is not one, and reading stops there.
  while (request.size() <= updater::detail::kMaxPipeWrite &&
         (got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0) {
    request.append(chunk.data(), got);
  }
  const std::string answer = updater::check_helper::answerCheckRequest(request);
  const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
