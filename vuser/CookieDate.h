// CookieDate: the date of a cookie's Expires attribute, read as browsers
// read it (RFC 6265, section 5.1.1).
//
// The reader is liberal: it splits the text at delimiters and takes the
// first token of each kind it meets (a time hh:mm:ss, a day of the month, a
// month name, a year), in any order, so the forms of RFC 1123
// ("Thu, 01 Jan 1970 00:00:00 GMT"), RFC 850 ("Thursday, 01-Jan-70 00:00:00
// GMT") and asctime ("Thu Jan  1 00:00:00 1970") all read. A two-digit year
// from 70 is 19xx, below 70 20xx. Every time is taken as UTC.
#ifndef DULP_VUSER_COOKIEDATE_H
#define DULP_VUSER_COOKIEDATE_H

#include <cstdint>
#include <string_view>

// Reads text as a cookie date. Returns true with *seconds set to the
// seconds since 1970-01-01 00:00:00 UTC (negative before it); false when a
// part is missing or out of range (a day that its month lacks, a year
// before 1601, an hour past 23, a minute or second past 59), *seconds
// unchanged.
bool ParseCookieDate(std::string_view text, int64_t* seconds);

#endif  // DULP_VUSER_COOKIEDATE_H
