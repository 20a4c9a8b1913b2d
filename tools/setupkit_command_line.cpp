// The option loop of the setupkit commands (see setupkit_command_line.h).
#include "tools/setupkit_command_line.h"

#include <cstring>

#include "platform/name_case.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_help.h"

namespace {

bool IsChoice(const OptionRow& option, const char* value) {
  if (option.choices.empty()) return true;
  for (const char* choice : option.choices) {
    if (SameNameIgnoringCase(choice, value)) return true;
  }
  return false;
}

std::string ChoiceList(const OptionRow& option) {
  std::string list;
  for (size_t i = 0; i < option.choices.size(); i++) {
    if (i > 0) list += i + 1 == option.choices.size() ? " or " : ", ";
    list += option.choices[i];
  }
  return list;
}

// Takes the option at argv[*index] when it is one of the table's: sets its target and advances
// *index. Returns kExitOk when taken, kExitUsage after a message, or -1 when it is no option of
// this command. `seen` marks the options given.
int TakeOption(const CommandTable& table, int argc, char** argv, int* index, std::vector<bool>& seen) {
  const char* const arg = argv[*index];
  for (size_t i = 0; i < table.options.size(); i++) {
    const OptionRow& option = table.options[i];
    if (option.kind == OptionKind::kSwitch) {
      if (std::strcmp(arg, option.name) != 0) continue;
      *option.flag = true;
      *index += 1;
      seen[i] = true;
      return kExitOk;
    }
    const char* value = nullptr;
    bool missing = false;
    if (!TakeOptionValue(argc, argv, index, option.name, &value, &missing)) continue;
    if (missing) return UsageError(table.name, "option %s needs a value", TerminalText(arg).c_str());
    if (!IsChoice(option, value)) {
      return UsageError(table.name, "%s takes %s, not '%s'", option.name, ChoiceList(option).c_str(),
                        TerminalText(value).c_str());
    }
    // A required option names the one thing the command makes: two of them are a mistake, not a
    // choice of the last.
    if (option.required && seen[i]) {
      return UsageError(table.name, "%s given twice: give one %s", option.name, option.argument);
    }
    if (option.kind == OptionKind::kValue) *option.value = value;
    if (option.kind == OptionKind::kRepeated) option.values->push_back(value);
    seen[i] = true;
    return kExitOk;
  }
  return -1;
}

}  // namespace

int ParseCommandLine(const CommandTable& table, int argc, char** argv, bool* helpShown) {
  *helpShown = false;
  bool optionsEnded = false;
  size_t operand = 0;
  std::vector<bool> seen(table.options.size(), false);
  for (int i = 1; i < argc;) {
    const char* const arg = argv[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (IsHelpOption(arg)) {
        PrintText(stdout, HelpText(table));
        *helpShown = true;
        return kExitOk;
      }
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
        ++i;
        continue;
      }
      const int taken = TakeOption(table, argc, argv, &i, seen);
      if (taken == kExitOk) continue;
      if (taken == kExitUsage) return kExitUsage;
      return UsageError(table.name, "unknown option '%s'", TerminalText(arg).c_str());
    }
    if (operand == table.operands.size()) {
      return UsageError(table.name, "unexpected argument '%s'", TerminalText(arg).c_str());
    }
    *table.operands[operand++].value = arg;
    ++i;
  }
  if (operand < table.operands.size()) return UsageError(table.name, "%s", table.operands[operand].missing);
  for (size_t i = 0; i < table.options.size(); i++) {
    if (table.options[i].required && !seen[i]) {
      return UsageError(table.name, "missing %s %s", table.options[i].name, table.options[i].argument);
    }
  }
  return kExitOk;
}

int CheckPasswordLength(const char* command, const char* password) {
  // Null means no password was given; strlen counts bytes, and exactly kMaxPasswordLength of them
  // still pass.
  if (password == nullptr || std::strlen(password) <= kMaxPasswordLength) return kExitOk;
  return UsageError(command, "password longer than %zu characters", size_t(kMaxPasswordLength));
}
