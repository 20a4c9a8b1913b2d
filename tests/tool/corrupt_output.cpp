// Test helper, loaded with LD_PRELOAD into setupkit: every file the process creates with
// fopen(path, "w...") under a name ending in ".tmp" gets one byte flipped in its middle right
// after it is closed, as a faulty disk or writer would leave it. It lets a test watch a build whose
// written archive does not verify. Built without the sanitizers: it must not be the sanitized
// runtime's first library (the test relaxes that check).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

FILE* watched = nullptr;
char watchedPath[4096];

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

FILE* Watch(FILE* file, const char* path, const char* mode) {
  const size_t length = std::strlen(path);
  if (file != nullptr && mode[0] == 'w' && length >= 4 && length < sizeof watchedPath &&
      std::strcmp(path + length - 4, ".tmp") == 0) {
    watched = file;
    std::memcpy(watchedPath, path, length + 1);
  }
  return file;
}

void FlipMiddleByte(const char* path) {
  FILE* file = std::fopen(path, "r+b");
  if (file == nullptr) return;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long middle = std::ftell(file) / 2;
    if (std::fseek(file, middle, SEEK_SET) == 0) {
      const int byte = std::fgetc(file);
      if (byte != EOF && std::fseek(file, middle, SEEK_SET) == 0) std::fputc(byte ^ 0x5A, file);
    }
  }
  std::fclose(file);
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
  return Watch(real(path, mode), path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static auto real = Real<FILE* (*)(const char*, const char*)>("fopen64");
  return Watch(real(path, mode), path, mode);
}

int fclose(FILE* file) {
  static auto real = Real<int (*)(FILE*)>("fclose");
  const bool flip = file != nullptr && file == watched;
  const int result = real(file);
  if (flip) {
    watched = nullptr;
    FlipMiddleByte(watchedPath);
  }
  return result;
}

}  // extern "C"
