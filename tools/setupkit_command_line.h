// The option loop of the setupkit commands, which reads a command's table (setupkit_command_table.h):
// it fills in the values where the options point, answers --help, and turns anything it does not
// know into a usage error.
//
// Options may come before, between or after the operands; "--name VALUE" and "--name=VALUE" are
// the same; "--" ends the options, so that an operand may begin with '-'. A lone "-" is an
// operand.
#pragma once

#include "tools/setupkit_command_table.h"

// Parses a command's own arguments (argv[1] on). Returns kExitOk, with *helpShown set when --help
// was answered (nothing else is to be done), or kExitUsage after the message.
int ParseCommandLine(const CommandTable& table, int argc, char** argv, bool* helpShown);

// The password limit of every command that takes one; kExitUsage after the message when passed.
int CheckPasswordLength(const char* command, const char* password);
