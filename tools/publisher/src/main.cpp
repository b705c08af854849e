// counter-publish: keys, signatures and update feeds for applications that use the updater.

#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const auto commands = publisher::publisherCommands();
  try {
    return publisher::runCommandLine("counter-publish", commands, words, {std::cout, std::cerr});
  } catch (const std::exception& error) {
    std::cerr << "counter-publish: unexpected error: " << error.what() << '\n';
    return 1;
  }
}
