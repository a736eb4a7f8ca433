#include "vuser/CookieDate.h"

#include "foundation/CharClass.h"

namespace {

constexpr int kEarliestYear = 1601;
constexpr int kSecondsPerDay = 86400;

// The bytes that part the tokens of a cookie date: tab, space to '/', ';'
// to '@', '[' to '`' and '{' to '~'. Digits, ':' and letters are not.
bool IsDateDelimiter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
         (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Reads minDigits to maxDigits digits at *pos into *value. The digits must
// not go on beyond maxDigits.
bool ReadNumber(std::string_view token, size_t* pos, int minDigits, int maxDigits, int* value) {
  int count = 0;
  int number = 0;
  while (*pos < token.size() && IsAsciiDigit(token[*pos])) {
    if (++count > maxDigits) return false;
    number = number * 10 + (token[*pos] - '0');
    ++*pos;
  }
  if (count < minDigits) return false;
  *value = number;
  return true;
}

// A token that is a number of minDigits to maxDigits digits, followed by
// nothing or by a non-digit and anything.
bool IsNumberToken(std::string_view token, int minDigits, int maxDigits, int* value) {
  size_t pos = 0;
  return ReadNumber(token, &pos, minDigits, maxDigits, value);
}

// hh:mm:ss, each field of one or two digits, followed by nothing or by a
// non-digit and anything.
bool IsTimeToken(std::string_view token, int* hour, int* minute, int* second) {
  size_t pos = 0;
  if (!ReadNumber(token, &pos, 1, 2, hour) || pos >= token.size() || token[pos++] != ':') {
    return false;
  }
  if (!ReadNumber(token, &pos, 1, 2, minute) || pos >= token.size() || token[pos++] != ':') {
    return false;
  }
  return ReadNumber(token, &pos, 1, 2, second);
}

// A token whose first three letters name a month: its number 1 to 12.
bool IsMonthToken(std::string_view token, int* month) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i) {
    if (StartsWithNoCase(token, kMonths[i])) {
      *month = i + 1;
      return true;
    }
  }
  return false;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (negative before it).
int64_t DaysSinceEpoch(int year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = y / 400;  // years are 1601 or later: never negative
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool ParseCookieDate(std::string_view text, int64_t* seconds) {
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsDateDelimiter(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsDateDelimiter(text[pos])) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    if (token.empty()) break;
    // Each token counts for the first kind it matches that is still open.
    if (!haveTime && IsTimeToken(token, &hour, &minute, &second)) {
      haveTime = true;
    } else if (!haveDay && IsNumberToken(token, 1, 2, &day)) {
      haveDay = true;
    } else if (!haveMonth && IsMonthToken(token, &month)) {
      haveMonth = true;
    } else if (!haveYear && IsNumberToken(token, 2, 4, &year)) {
      haveYear = true;
    }
  }
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (year < kEarliestYear || hour > 23 || minute > 59 || second > 59) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  *seconds = DaysSinceEpoch(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return true;
}
