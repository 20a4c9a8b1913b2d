// The one description of each setupkit command: its operands, its options and its help, in a table
// whose options point at where each value goes. The option loop (setupkit_command_line.h) reads
// the table; so do the --help text, the manual page and the shell completion (setupkit_help.h),
// so that what the tool accepts and what its documents say cannot drift apart.
#pragma once

#include <string>
#include <vector>

enum class OptionKind { kSwitch, kValue, kRepeated };

// One option of a command: a switch (flag), an option with a value (value: the last one given
// counts), or a repeatable one (values: every value, in order). The target is null in a table
// that only documents the command. An option with choices takes only those values, compared
// without regard to letter case.
struct OptionRow {
  OptionKind kind;
  const char* name;
  const char* argument;  // the value's name in the help ("N", "FILE"); null for a switch
  std::string help;
  bool* flag;
  const char** value;
  std::vector<const char*>* values;
  std::vector<const char*> choices;
  bool required;
};

OptionRow SwitchOption(const char* name, bool* flag, std::string help);
OptionRow ValueOption(const char* name, const char* argument, const char** value, std::string help,
                       std::vector<const char*> choices = {});
OptionRow RequiredOption(const char* name, const char* argument, const char** value, std::string help);
OptionRow RepeatedOption(const char* name, const char* argument, std::vector<const char*>* values,
                          std::string help, std::vector<const char*> choices = {});

// An operand, in the order the command takes them, and what a usage error says when it is absent.
struct OperandRow {
  const char* name;  // "DIR", "FILE"
  const char** value;
  const char* missing;
};

// A term and what it means: an option of the tool, an exit status, a variable, a file, an example.
struct HelpItem {
  std::string term;
  std::string text;
};

// A titled part of the help after the options: paragraphs, then items.
struct HelpSection {
  std::string title;  // lower case, as --help shows it; the manual page shows it in capitals
  std::vector<std::string> paragraphs;
  std::vector<HelpItem> items;
};

struct CommandTable {
  const char* name;  // as typed after "setupkit"
  std::string summary;  // what the command does, in a line
  std::vector<std::string> description;  // paragraphs after the usage line
  std::vector<OperandRow> operands;
  std::vector<OptionRow> options;
  std::vector<HelpSection> sections;
};

// The address of a request's field, or null when the table only documents the command.
template <typename Request, typename T>
T* FieldOf(Request* request, T Request::*field) {
  return request != nullptr ? &(request->*field) : nullptr;
}

// setupkit itself: its own options (--help, --version) and the help that covers every command.
CommandTable ToolTable();
// Every command of setupkit, documented only (no targets), in the order the help lists them.
std::vector<CommandTable> CommandTables();

// The tables of the commands, bound to their requests (null: documentation only).
struct BuildRequest;
struct ListRequest;
struct RunRequest;
CommandTable BuildCommandTable(BuildRequest* request);
CommandTable ListCommandTable(ListRequest* request);
CommandTable TestCommandTable(RunRequest* request);
CommandTable ExtractCommandTable(RunRequest* request);
