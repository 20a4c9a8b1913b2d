// The builders of the command tables (see setupkit_command_spec.h), and the list of the commands.
#include "tools/setupkit_command_spec.h"

#include <utility>

OptionSpec SwitchOption(const char* name, bool* flag, std::string help) {
  // The initializers are positional: a field added to or moved in OptionSpec must be matched in
  // each builder here. The last one is required.
  return {OptionKind::kSwitch, name, nullptr, std::move(help), flag, nullptr, nullptr, {}, false};
}

OptionSpec ValueOption(const char* name, const char* argument, const char** value, std::string help,
                       std::vector<const char*> choices) {
  return {OptionKind::kValue, name, argument, std::move(help), nullptr, value, nullptr, std::move(choices), false};
}

OptionSpec RequiredOption(const char* name, const char* argument, const char** value, std::string help) {
  OptionSpec option = ValueOption(name, argument, value, std::move(help));
  // ParseCommandLine reads this flag after its loop and reports the option if it was never given.
  option.required = true;
  return option;
}

OptionSpec RepeatedOption(const char* name, const char* argument, std::vector<const char*>* values,
                          std::string help, std::vector<const char*> choices) {
  return {OptionKind::kRepeated, name, argument, std::move(help), nullptr, nullptr, values, std::move(choices),
          false};
}

// Null requests make FieldOf return null targets, so these tables can be read for their texts but
// must not be passed to ParseCommandLine, which writes through the targets.
std::vector<CommandSpec> CommandSpecs() {
  return {BuildCommandSpec(nullptr), ListCommandSpec(nullptr), TestCommandSpec(nullptr),
          ExtractCommandSpec(nullptr)};
}
