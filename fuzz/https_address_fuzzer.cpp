// Any text is judged without reading past its end (the sanitizers see every byte read), and the
// judgement keeps the rules of an HTTPS address: an accepted address starts with the scheme in
// some case, holds no white space or control character, is accepted with its scheme in another
// case, and stays accepted with a path added.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "updater/https_address.h"

namespace {

bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

bool startsWithHttpsInAnyCase(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  return text.size() >= kScheme.size() &&
         std::ranges::equal(text.substr(0, kScheme.size()), kScheme, [](char given, char wanted) {
           return given == wanted || (wanted >= 'a' && wanted <= 'z' && given == wanted - 32);
         });
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past its end is a read past a buffer.
  const std::vector<char> bytes(data, data + size);
  const std::string_view text(bytes.data(), bytes.size());
  if (!updater::isHttpsAddress(text)) return 0;
  fuzz::require(startsWithHttpsInAnyCase(text), "an address without the scheme is accepted");
  fuzz::require(std::ranges::none_of(text, isControlOrSpace),
                "an address with white space or a control character is accepted");
  std::string upper(text);
  std::transform(upper.begin(), upper.begin() + 5, upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  fuzz::require(updater::isHttpsAddress(upper),
                "an address is refused with its scheme in capitals");
  fuzz::require(updater::isHttpsAddress(std::string(text) + "/more"),
                "an address is refused with a path added");
  return 0;
}
