// The --help texts, the manual page and the bash completion, all from the command tables (see
// setupkit_help.h). Texts in the tables are plain paragraphs; the line breaks are made here: at 79
// columns for a terminal, by the formatter for the manual page.
#include "tools/setupkit_help.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kHelpWidth = 79;
constexpr size_t kWidestTermColumn = 20;  // longer terms stand on a line of their own

// `text` wrapped into lines of at most `width` columns, each after `indent` blanks; the first
// line's indent is already written when `firstIndented` is false.
std::string Wrap(const std::string& text, size_t indent, size_t width, bool firstIndented = true) {
  std::string out;
  std::string line;
  size_t start = 0;
  bool first = true;
  auto flush = [&] {
    if (!first || firstIndented) out += std::string(indent, ' ');
    out += line + "\n";
    line.clear();
    first = false;
  };
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || first) flush();
  return out;
}

// Pieces of a usage line that are never split across lines: an operand, "-o OUT", "[--level N]".
std::vector<std::string> SynopsisGroups(const CommandTable& table) {
  std::vector<std::string> groups;
  for (const OperandRow& operand : table.operands) groups.push_back(operand.name);
  for (const OptionRow& option : table.options) {
    std::string group = option.name;
    if (option.argument != nullptr) group += std::string(" ") + option.argument;
    if (!option.required) group = "[" + group + "]";
    if (option.kind == OptionKind::kRepeated) group += "...";
    groups.push_back(group);
  }
  return groups;
}

// A command's usage, wrapped after `lead` ("usage: setupkit build", or blanks in its place).
std::string UsageLine(const CommandTable& table, const std::string& lead) {
  std::string out = lead;
  size_t column = lead.size();
  for (const std::string& group : SynopsisGroups(table)) {
    if (column + 1 + group.size() > kHelpWidth) {
      out += "\n" + std::string(lead.size(), ' ');
      column = lead.size();
    }
    out += " " + group;
    column += 1 + group.size();
  }
  return out + "\n";
}

std::string OptionTerm(const OptionRow& option) {
  return option.argument != nullptr ? std::string(option.name) + " " + option.argument : option.name;
}

// Items as a two-column list: terms two blanks in, the texts lined up after the widest term.
std::string ItemList(const std::vector<HelpItem>& items) {
  size_t widest = 0;
  for (const HelpItem& item : items) {
    if (item.term.size() + 4 <= kWidestTermColumn) widest = std::max(widest, item.term.size());
  }
  const size_t column = widest + 4;
  std::string out;
  for (const HelpItem& item : items) {
    if (item.term.size() + 4 > column) {
      out += "  " + item.term + "\n" + Wrap(item.text, column, kHelpWidth);
    } else {
      out += "  " + item.term + std::string(column - 2 - item.term.size(), ' ') +
             Wrap(item.text, column, kHelpWidth, false);
    }
  }
  return out;
}

std::vector<HelpItem> OptionItems(const CommandTable& table) {
  std::vector<HelpItem> items;
  for (const OptionRow& option : table.options) items.push_back({OptionTerm(option), option.help});
  return items;
}

std::vector<HelpItem> CommandItems() {
  std::vector<HelpItem> items;
  for (const CommandTable& command : CommandTables()) items.push_back({command.name, command.summary});
  return items;
}

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Headings in capitals, as the manual page's sections, so that "see FILES" reads the same in both.
std::string Heading(const std::string& title) { return "\n" + Upper(title) + ":\n"; }

std::string SectionText(const HelpSection& section) {
  std::string out = Heading(section.title);
  for (const std::string& paragraph : section.paragraphs) out += Wrap(paragraph, 0, kHelpWidth);
  return out + ItemList(section.items);
}

}  // namespace

std::string Usage() {
  std::string out;
  for (const CommandTable& command : CommandTables()) {
    const std::string lead = out.empty() ? "usage: setupkit " : "       setupkit ";
    out += UsageLine(command, lead + command.name);
  }
  return out + "       setupkit --help | --version\n";
}

std::string ShortUsage() { return Usage() + "Try 'setupkit --help', or 'setupkit COMMAND --help'.\n"; }

std::string HelpText(const CommandTable& table) {
  const bool tool = table.name == nullptr;
  std::string out = tool ? Usage() : UsageLine(table, std::string("usage: setupkit ") + table.name);
  for (const std::string& paragraph : table.description) out += "\n" + Wrap(paragraph, 0, kHelpWidth);
  if (tool) out += Heading("commands") + ItemList(CommandItems());
  if (!table.options.empty()) out += Heading("options") + ItemList(OptionItems(table));
  for (const HelpSection& section : table.sections) out += SectionText(section);
  if (tool) out += "\n'setupkit COMMAND --help' describes a command.\n";
  return out;
}

// --- the manual page -----------------------------------------------------------------------------

namespace {

// Text for the formatter: backslashes and hyphens escaped (a hyphen in an option stays a plain
// hyphen when copied), and a leading dot or quote kept from reading as a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + Roff(text) + "\\fR"; }

std::string Paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const std::string& paragraph : paragraphs) out += ".PP\n" + Roff(paragraph) + "\n";
  return out;
}

std::string Items(const std::vector<HelpItem>& items) {
  std::string out;
  for (const HelpItem& item : items) out += ".TP\n" + Bold(item.term) + "\n" + Roff(item.text) + "\n";
  return out;
}

std::string ManualOptions(const CommandTable& table) {
  std::string out;
  for (const OptionRow& option : table.options) {
    out += ".TP\n" + Bold(option.name);
    if (option.argument != nullptr) out += " " + Italic(option.argument);
    out += "\n" + Roff(option.help) + "\n";
  }
  return out;
}

std::string ManualSynopsis(const CommandTable& table) {
  std::string out = Bold(std::string("setupkit ") + table.name);
  for (const OperandRow& operand : table.operands) out += " " + Italic(operand.name);
  for (const OptionRow& option : table.options) {
    std::string group = Bold(option.name);
    if (option.argument != nullptr) group += " " + Italic(option.argument);
    if (!option.required) group = "[" + group + "]";
    if (option.kind == OptionKind::kRepeated) group += "...";
    out += " " + group;
  }
  return out + "\n";
}


}  // namespace

std::string ManualPage() {
  const CommandTable tool = ToolTable();
  const std::vector<CommandTable> commands = CommandTables();
  std::string out = ".\\\" Made by 'setupkit --manual-page' from the tables behind its --help texts.\n";
  out += ".TH SETUPKIT 1 \"\" \"setupkit " SETUPKIT_VERSION "\" \"User Commands\"\n";
  out += ".nh\n";  // option names are never broken across lines
  out += ".SH NAME\nsetupkit \\- " + Roff(tool.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  for (const CommandTable& command : commands) out += ".PP\n" + ManualSynopsis(command);
  out += ".PP\n" + Bold("setupkit --help") + " | " + Bold("--version") + "\n";
  out += ".SH DESCRIPTION\n" + Paragraphs(tool.description);
  out += ".SH COMMANDS\n";
  for (const CommandTable& command : commands) {
    out += ".SS \"setupkit " + Roff(command.name) + "\"\n" + Roff(command.summary) + ".\n" +
           Paragraphs(command.description);
    if (!command.options.empty()) out += ".PP\nOptions:\n" + ManualOptions(command);
    for (const HelpSection& section : command.sections) {
      std::string title = section.title;
      title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
      out += ".PP\n" + Roff(title) + ":\n" + Paragraphs(section.paragraphs) + Items(section.items);
    }
  }
  out += ".SH OPTIONS\n" + ManualOptions(tool);
  for (const HelpSection& section : tool.sections) {
    out += ".SH " + Upper(Roff(section.title)) + "\n" + Paragraphs(section.paragraphs) + Items(section.items);
  }
  return out;
}

// --- bash completion -------------------------------------------------------------------------------

namespace {

// What the completion offers for a value: its choices, or files or folders by the value's name
// (DIR a folder; FILE and OUT a file); nothing for any other (a password, say).
std::string ValueCompletion(const char* argument, const std::vector<const char*>& choices) {
  if (!choices.empty()) {
    std::string words;
    for (const char* choice : choices) words += std::string(words.empty() ? "" : " ") + choice;
    return "_setupkit_words '" + words + "'";
  }
  const std::string name = argument;
  if (name == "DIR") return "_setupkit_files -d";
  if (name == "FILE" || name == "OUT") return "_setupkit_files -f";
  return std::string();  // nothing to offer
}

// The options of a command, and --help, which every command answers.
std::string OptionWords(const CommandTable& table) {
  std::string words;
  bool help = false;
  for (const OptionRow& option : table.options) {
    words += std::string(option.name) + " ";
    help = help || std::string(option.name) == "--help";
  }
  return help ? words.substr(0, words.size() - 1) : words + "--help";
}

}  // namespace

std::string BashCompletion() {
  std::string out =
      "# bash completion for setupkit, made by 'setupkit --bash-completion' from the tables\n"
      "# behind its --help texts.\n"
      "_setupkit_words() { mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\"); }\n"
      "_setupkit_files() { compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$cur\"); }\n"
      "_setupkit() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local command= valued= operand=0 skip=0 i word\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    [[ ${COMP_WORDS[i]} == -* ]] && continue\n"
      "    command=${COMP_WORDS[i]}\n"
      "    break\n"
      "  done\n"
      "  case $command in\n";
  for (const CommandTable& command : CommandTables()) {
    out += std::string("    ") + command.name + ")\n      case $prev in\n";
    std::string valued;
    for (const OptionRow& option : command.options) {
      if (option.kind == OptionKind::kSwitch) continue;
      const std::string offer = ValueCompletion(option.argument, option.choices);
      out += std::string("        ") + option.name + ") " + (offer.empty() ? "" : offer + "; ") + "return 0 ;;\n";
      valued += std::string(valued.empty() ? "" : " ") + option.name;
    }
    out += "      esac\n";
    out += "      if [[ $cur == -* ]]; then _setupkit_words '" + OptionWords(command) + "'; return 0; fi\n";
    // The operand being typed: words after the command that are neither options nor their values.
    out += "      valued=' " + valued + " '\n";
    out += "      for ((i = i + 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        if ((skip)); then skip=0; continue; fi\n"
           "        if [[ $word == -* ]]; then [[ $valued == *\" $word \"* ]] && skip=1; continue; fi\n"
           "        operand=$((operand + 1))\n"
           "      done\n"
           "      case $operand in\n";
    for (size_t k = 0; k < command.operands.size(); k++) {
      out += "        " + std::to_string(k) + ") " + ValueCompletion(command.operands[k].name, {}) + " ;;\n";
    }
    out += "      esac ;;\n";
  }
  std::string commands;
  for (const CommandTable& command : CommandTables()) commands += std::string(command.name) + " ";
  out += "    *) _setupkit_words '" + commands + OptionWords(ToolTable()) + "' ;;\n";
  out += "  esac\n  return 0\n}\ncomplete -F _setupkit setupkit\n";
  return out;
}
