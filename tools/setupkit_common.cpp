// Shared helpers of the setupkit commands (see setupkit_common.h).
#include "tools/setupkit_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void PrintError(const char* format, ...) {
  std::fputs("setupkit: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

int UsageError(const char* command, const char* format, ...) {
  std::fputs("setupkit: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\nTry 'setupkit %s --help'.\n", command);
  return kExitUsage;
}

bool IsHelpOption(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

bool TakeOptionValue(int argc, char** argv, int* index, const char* name, const char** value,
                     bool* missing) {
  const char* arg = argv[*index];
  const size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  if (arg[length] == '=') {
    *value = arg + length + 1;
    *missing = false;
    *index += 1;
    return true;
  }
  if (arg[length] != '\0') return false;
  if (*index + 1 >= argc) {
    *missing = true;
    *index += 1;
    return true;
  }
  *value = argv[*index + 1];
  *missing = false;
  *index += 2;
  return true;
}

std::string ToEnginePath(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::string ToSystemPath(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}
