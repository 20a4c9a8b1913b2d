// The one option loop of the setupkit commands. A command describes its options and operands in
// a table that points at where each value goes; the loop fills them in, answers --help, and
// turns anything it does not know into a usage error.
//
// Options may come before, between or after the operands; "--name VALUE" and "--name=VALUE" are
// the same; "--" ends the options, so that an operand may begin with '-'. A lone "-" is an
// operand.
#pragma once

#include <vector>

// One option of a command: a switch (flag), an option with a value (value: the last one given
// counts), or a repeatable one (values: every value, in order). Exactly one target is set.
struct OptionSpec {
  const char* name;
  bool* flag;
  const char** value;
  std::vector<const char*>* values;
};

// An operand, in the order the command takes them, and what a usage error says when it is absent.
struct OperandSpec {
  const char** value;
  const char* missing;
};

struct CommandSpec {
  const char* name;  // as typed after "setupkit"
  void (*printUsage)();
  std::vector<OptionSpec> options;
  std::vector<OperandSpec> operands;
};

// Parses a command's own arguments (argv[1] on). Returns kExitOk, with *helpShown set when --help
// was answered (nothing else is to be done), or kExitUsage after the message.
int ParseCommandLine(const CommandSpec& spec, int argc, char** argv, bool* helpShown);

// The password limit of every command that takes one; kExitUsage after the message when passed.
int CheckPasswordLength(const char* command, const char* password);
