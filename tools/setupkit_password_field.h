// The password field of a setup program (settings/product_settings.h): build fills it in the stub
// it puts in front of a payload with the password it encrypts with, and test and extract read it
// back from a setup, so that each runs with the password the setup will use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How many password fields the bytes hold, 0, 1 or 2 (for two or more); `offset` is where the
// first one begins.
int CountPasswordFields(const uint8_t* bytes, size_t size, size_t* offset);

// Puts `password` (at most kMaxPasswordLength characters) into the stub's one field, zero-padded;
// false, with the stub unchanged, when it holds no field or more than one.
bool FillPasswordField(std::vector<uint8_t>& stub, const char* password);

// The password in the field of the setup program in front of the archive in `path`: true with it
// when the file holds an archive behind exactly one field; false for a bare payload, a program
// without a field, or a file that cannot be read.
bool ReadSetupPassword(const char* path, std::string& password);
