// Finding, filling and reading the password field of a setup program (see
// setupkit_password_field.h).
//
// The field is found by its tag, and only in the bytes in front of the archive: a payload may hold
// a setup program of its own, whose field is not the setup's. A field that appears twice cannot be
// told from a copy and is neither filled nor read.
#include "tools/setupkit_password_field.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "settings/product_settings.h"
#include "tools/setupkit_common.h"
#include "unpack/format20.h"

static_assert(kPasswordFieldTextSize == kMaxPasswordLength + 1,
              "the field holds the cipher's longest password and its terminator");

int CountPasswordFields(const uint8_t* bytes, size_t size, size_t* offset) {
  const uint8_t* const tag = reinterpret_cast<const uint8_t*>(kPasswordFieldTag);
  const uint8_t* const end = bytes + size;
  int count = 0;
  const uint8_t* at = bytes;
  while (count < 2) {
    at = std::search(at, end, tag, tag + kPasswordFieldTagSize);
    // Only a whole field counts: the tag and the text behind it.
    if (at == end || size_t(end - at) < sizeof(PasswordField)) break;
    if (count == 0) *offset = size_t(at - bytes);
    count++;
    at++;
  }
  return count;
}

bool FillPasswordField(std::vector<uint8_t>& stub, const char* password) {
  size_t offset = 0;
  if (CountPasswordFields(stub.data(), stub.size(), &offset) != 1) return false;
  uint8_t* const text = stub.data() + offset + kPasswordFieldTagSize;
  const size_t length = std::min(std::strlen(password), size_t(kMaxPasswordLength));
  std::memset(text, 0, kPasswordFieldTextSize);
  std::memcpy(text, password, length);
  return true;
}

bool ReadSetupPassword(const char* path, std::string& password) {
  int32_t start = 0;
  if (!LocatePayload(path, nullptr, &start) || start <= 0) return false;
  std::vector<uint8_t> front(static_cast<size_t>(start));
  std::string engine, problem;
  if (!EnginePath(path, engine, problem)) return false;
  FILE* file = std::fopen(engine.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = std::fread(front.data(), 1, front.size(), file) == front.size();
  std::fclose(file);
  size_t offset = 0;
  if (!read || CountPasswordFields(front.data(), front.size(), &offset) != 1) return false;
  const char* const text = reinterpret_cast<const char*>(front.data() + offset + kPasswordFieldTagSize);
  password.assign(text, strnlen(text, kPasswordFieldTextSize - 1));
  return true;
}
