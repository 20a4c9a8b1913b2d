// The option loop of the setupkit commands (see setupkit_command_line.h).
#include "tools/setupkit_command_line.h"

#include <cstring>

#include "tools/setupkit_common.h"

namespace {

// Takes the option at argv[*index] when it is one of the spec's: sets its target and advances
// *index. Returns kExitOk when taken, kExitUsage after a message, or -1 when it is no option of
// this command.
int TakeOption(const CommandSpec& spec, int argc, char** argv, int* index) {
  const char* const arg = argv[*index];
  for (const OptionSpec& option : spec.options) {
    if (option.flag != nullptr) {
      if (std::strcmp(arg, option.name) != 0) continue;
      *option.flag = true;
      *index += 1;
      return kExitOk;
    }
    const char* value = nullptr;
    bool missing = false;
    if (!TakeOptionValue(argc, argv, index, option.name, &value, &missing)) continue;
    if (missing) return UsageError(spec.name, "option %s needs a value", TerminalText(arg).c_str());
    if (option.value != nullptr) *option.value = value;
    if (option.values != nullptr) option.values->push_back(value);
    return kExitOk;
  }
  return -1;
}

}  // namespace

int ParseCommandLine(const CommandSpec& spec, int argc, char** argv, bool* helpShown) {
  *helpShown = false;
  bool optionsEnded = false;
  size_t operand = 0;
  for (int i = 1; i < argc;) {
    const char* const arg = argv[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (IsHelpOption(arg)) {
        spec.printUsage();
        *helpShown = true;
        return kExitOk;
      }
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
        ++i;
        continue;
      }
      const int taken = TakeOption(spec, argc, argv, &i);
      if (taken == kExitOk) continue;
      if (taken == kExitUsage) return kExitUsage;
      return UsageError(spec.name, "unknown option '%s'", TerminalText(arg).c_str());
    }
    if (operand == spec.operands.size()) {
      return UsageError(spec.name, "unexpected argument '%s'", TerminalText(arg).c_str());
    }
    *spec.operands[operand++].value = arg;
    ++i;
  }
  if (operand < spec.operands.size()) return UsageError(spec.name, "%s", spec.operands[operand].missing);
  return kExitOk;
}

int CheckPasswordLength(const char* command, const char* password) {
  if (password == nullptr || std::strlen(password) <= kLongestPassword) return kExitOk;
  return UsageError(command, "password longer than %zu characters", kLongestPassword);
}
