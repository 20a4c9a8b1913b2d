// The documents made from the command tables (setupkit_command_table.h): the --help text of a
// command or of the tool, the manual page setupkit(1) in roff, and the bash completion. The build
// writes the last two by running setupkit itself, so each says what this very binary accepts.
#pragma once

#include <string>

#include "tools/setupkit_command_table.h"

// The --help text of a command (table.name set) or of the tool (ToolTable()), wrapped to 79 columns.
// Each opens with its synopsis: the tool's with every command's.
std::string HelpText(const CommandTable& table);

// What a bare 'setupkit' prints: every command's synopsis, and where the help is.
std::string ShortUsage();

// The manual page: the tool's help, then every command's, in the man macros.
std::string ManualPage();

// A bash completion script for setupkit: commands, options, and the values the options take.
std::string BashCompletion();
