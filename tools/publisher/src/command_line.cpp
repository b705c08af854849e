/*
 * Picks a subcommand by the first word, parses the remaining words against its option specs and
 * runs it. Parsing collects flags, option values and operands into an Arguments object, and
 * enforces required options and operand counts before the command sees it. Errors travel as
 * exceptions up to runCommandLine, which prints them and turns them into exit codes.
 */
#include "command_line.h"

#include <algorithm>

namespace publisher {
namespace {

const OptionSpec* findOption(const Command& command, const std::string& name) {
  for (const OptionSpec& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void printOverview(std::ostream& out, const std::string& program,
                   std::span<const Command> commands) {
  out << "Usage: " << program << " COMMAND [OPTIONS]\n\n"
      << "Keys, signatures and update feeds for applications that use the counter updater.\n\n"
      << "Commands:\n";
  for (const Command& command : commands) {
    // Pads names to an 18-character column: "sign" gets 14 spaces, and a name of 17 characters or
    // more still gets one.
    out << "  " << command.name
        << std::string(18 - std::min<std::size_t>(17, command.name.size()), ' ') << command.summary
        << '\n';
  }
  out << "\nRun '" << program << " COMMAND --help' for a command's options.\n";
}

}  // namespace

std::optional<std::string> Arguments::value(const std::string& name) const {
  const auto found = _values.find(name);
  if (found == _values.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

const std::string& Arguments::required(const std::string& name) const {
  const auto found = _values.find(name);
  if (found == _values.end() || found->second.empty()) {
    // A logic_error rather than a UsageError, because parse has already rejected a missing
    // required option. Getting here means the command's code and its spec disagree, and
    // runCommandLine does not catch it.
    throw std::logic_error("option --" + name + " is read as required but the spec allows it out");
  }
  return found->second.back();
}

const std::vector<std::string>& Arguments::values(const std::string& name) const {
  // Static, so that the reference returned for an absent option stays valid after the call.
  static const std::vector<std::string> kNone;
  const auto found = _values.find(name);
  return found == _values.end() ? kNone : found->second;
}

Arguments Command::parse(std::span<const std::string> words) const {
  Arguments arguments;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Operands are words after "--", a lone "-" and words without a leading dash. A single-dash
    // word such as "-k" is refused, since there are no short options.
    if (optionsEnded || word.size() < 2 || !word.starts_with("--")) {
      if (!optionsEnded && word.starts_with("-") && word.size() > 1) {
        throw UsageError("unknown option '" + word + "'");
      }
      arguments._positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string optionName = word.substr(2);
    std::optional<std::string> inlineValue;
    // Splits at the first '=', so "--link=a=b" gives the option "link" the value "a=b". "--link="
    // gives an empty value, which still counts as given.
    if (const auto equals = optionName.find('='); equals != std::string::npos) {
      inlineValue = optionName.substr(equals + 1);
      optionName.resize(equals);
    }
    const OptionSpec* option = findOption(*this, optionName);
    if (option == nullptr) throw UsageError("unknown option '--" + optionName + "'");
    if (option->kind == OptionKind::flag) {
      if (inlineValue) throw UsageError("option '--" + optionName + "' takes no value");
      arguments._flags[optionName] = true;
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < words.size()) {
      // The increment consumes the value, so the loop does not read it again as an option or
      // operand.
      value = words[++i];
    } else {
      throw UsageError("option '--" + optionName + "' needs a value (" + option->valueName + ")");
    }
    auto& values = arguments._values[optionName];
    // Because a repeat is refused here, the last element that value() returns is the sole one for
    // this kind; a repeatedValue option keeps its values in command-line order.
    if (option->kind == OptionKind::value && !values.empty()) {
      throw UsageError("option '--" + optionName + "' given twice");
    }
    values.push_back(std::move(value));
  }
  for (const OptionSpec& option : options) {
    if (option.required && arguments.values(option.name).empty()) {
      throw UsageError("option '--" + option.name + "' is required");
    }
  }
  const std::size_t count = arguments._positional.size();
  if (count < minPositional || count > maxPositional) {
    throw UsageError(positionalUsage.empty() ? "this command takes no operands"
                                             : "expected " + positionalUsage);
  }
  return arguments;
}

void Command::printHelp(std::ostream& out, const std::string& program) const {
  out << "Usage: " << program << ' ' << name << " [OPTIONS]";
  if (!positionalUsage.empty()) out << ' ' << positionalUsage;
  out << "\n\n" << summary << "\n\nOptions:\n";
  for (const OptionSpec& option : options) {
    std::string left = "--" + option.name;
    if (option.kind != OptionKind::flag) left += ' ' + option.valueName;
    // Help starts in the same column for options shorter than 26 characters; longer ones get a
    // single space. The 20 spaces after "--help" below make up the same 26.
    out << "  " << left << std::string(left.size() < 26 ? 26 - left.size() : 1, ' ') << option.help
        << (option.required ? " (required)" : "")
        << (option.kind == OptionKind::repeatedValue ? " (may be repeated)" : "") << '\n';
  }
  out << "  --help" << std::string(20, ' ') << "show this help\n";
  if (!details.empty()) out << '\n' << details;
}

int runCommandLine(const std::string& program, std::span<const Command> commands,
                   std::span<const std::string> words, Streams streams) {
  if (words.empty()) {
    printOverview(streams.err, program, commands);
    return 2;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printOverview(streams.out, program, commands);
    return 0;
  }
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return c.name == words[0]; });
  if (command == commands.end()) {
    streams.err << program << ": unknown command '" << words[0] << "'\n";
    printOverview(streams.err, program, commands);
    return 2;
  }
  const auto rest = words.subspan(1);
  // Looked for before parsing, so help works even when required options or operands are missing.
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
    command->printHelp(streams.out, program);
    return 0;
  }
  try {
    // Parsing and running share the try block, so a UsageError a command throws while reading its
    // option values is reported like one from parse, with exit code 2.
    return command->run(command->parse(rest), streams);
  } catch (const UsageError& error) {
    streams.err << program << ' ' << command->name << ": " << error.what() << "\nRun '" << program
                << ' ' << command->name << " --help' for usage.\n";
    return 2;
  } catch (const Failure& error) {
    streams.err << program << ' ' << command->name << ": " << error.what() << '\n';
    return 1;
  }
}

}  // namespace publisher
