// The builders of the command tables (see setupkit_command_table.h), and the list of the commands.
#include "tools/setupkit_command_table.h"

#include <utility>

OptionRow SwitchOption(const char* name, bool* flag, std::string help) {
  return {OptionKind::kSwitch, name, nullptr, std::move(help), flag, nullptr, nullptr, {}, false};
}

OptionRow ValueOption(const char* name, const char* argument, const char** value, std::string help,
                       std::vector<const char*> choices) {
  return {OptionKind::kValue, name, argument, std::move(help), nullptr, value, nullptr, std::move(choices), false};
}

OptionRow RequiredOption(const char* name, const char* argument, const char** value, std::string help) {
  OptionRow option = ValueOption(name, argument, value, std::move(help));
  option.required = true;
  return option;
}

OptionRow RepeatedOption(const char* name, const char* argument, std::vector<const char*>* values,
                          std::string help, std::vector<const char*> choices) {
  return {OptionKind::kRepeated, name, argument, std::move(help), nullptr, nullptr, values, std::move(choices),
          false};
}

std::vector<CommandTable> CommandTables() {
  return {BuildCommandTable(nullptr), ListCommandTable(nullptr), TestCommandTable(nullptr),
          ExtractCommandTable(nullptr)};
}
