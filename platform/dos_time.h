// The MS-DOS date and time an entry carries: the date in the high 16 bits (years since 1980 in
// 7 bits, month in 4, day in 5), the time in the low 16 (hours in 5, minutes in 6, two-second
// units in 5). The fields can hold values that name no moment (month 15, 31 February, 31:63:62):
// Windows refuses to convert those, and so do the POSIX twin's stamp and setupkit's listing.
#pragma once

#include <cstdint>

struct DosTimeFields {
  int year;  // 1980 to 2107
  int month;
  int day;
  int hour;
  int minute;
  int second;  // even
};

inline DosTimeFields SplitDosTime(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  return DosTimeFields{1980 + int(date >> 9), int((date >> 5) & 15), int(date & 31),
                       int(time >> 11),       int((time >> 5) & 63), int(time & 31) * 2};
}

// Whether the value names a real moment: a month of the year, a day of that month (leap years
// counted), and a time of day.
inline bool DosTimeValid(uint32_t dosDateTime) {
  const DosTimeFields t = SplitDosTime(dosDateTime);
  static constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const int days = kDaysInMonth[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day >= 1 && t.day <= days;
}
