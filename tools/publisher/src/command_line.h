#pragma once

// Subcommands, their options and their help text; what is wrong with a command line is a
// UsageError (exit code 2), what goes wrong while working is a Failure (exit code 1).

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace publisher {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class OptionKind { flag, value, repeatedValue };

struct OptionSpec {
  std::string name;  // without the leading "--"
  OptionKind kind;
  std::string valueName;
  std::string help;
  bool required = false;
};

class Arguments {
 public:
  bool flag(const std::string& name) const { return _flags.contains(name); }
  std::optional<std::string> value(const std::string& name) const;
  // The value of an option the spec marks required, so it is always there.
  const std::string& required(const std::string& name) const;
  const std::vector<std::string>& values(const std::string& name) const;
  const std::vector<std::string>& positional() const { return _positional; }

 private:
  friend class Command;
  std::map<std::string, bool> _flags;
  std::map<std::string, std::vector<std::string>> _values;
  std::vector<std::string> _positional;
};

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

class Command {
 public:
  using Run = std::function<int(const Arguments&, Streams)>;

  std::string name;
  std::string summary;
  std::string positionalUsage;  // e.g. "FILE"
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
  std::vector<OptionSpec> options;
  std::string details;  // printed after the options in --help
  Run run;

  // Throws UsageError for an unknown option, a missing value or the wrong number of operands.
  Arguments parse(std::span<const std::string> words) const;
  void printHelp(std::ostream& out, const std::string& program) const;
};

// Runs `words` (the command line without the program's name) against `commands`, printing errors
// and help; returns the exit code: 0 success, 1 failure or problems found, 2 usage error.
int runCommandLine(const std::string& program, std::span<const Command> commands,
                   std::span<const std::string> words, Streams streams);

}  // namespace publisher
