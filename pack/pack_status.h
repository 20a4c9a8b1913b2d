// Results of the build side's packing operations: 0 is success, every other value names its cause.
#pragma once

enum PackStatus : int {
  kPackOk = 0,
  kPackSolidWithoutTables = 1,  // a solid entry was asked for before any entry built the tables
  kPackEntryTooLarge = 2,       // more than 2,147,483,647 bytes: the decoder counts in signed 32 bits
  kPackEmptyPassword = 3,       // an empty password means "not encrypted" to the setup
  kPackPasswordTooLong = 4,     // the setup keeps at most 127 password characters
};
