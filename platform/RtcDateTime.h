#pragma once
// TDateTime <-> ISO 8601 text ("2024-05-01T10:20:30.250"), local calendar time without a zone.
// A negative TDateTime counts days before 1899-12-30 with the time of day still added forward
// (-1.25 is 1899-12-29 06:00), the common convention for this day count.
#include <string>
#include <string_view>

#include "platform/RtcTypes.h"

namespace vq {

// "YYYY-MM-DDTHH:MM:SS.mmm", rounded to the millisecond; false for a value that is not finite or
// lies outside the years 1..9999.
bool DateTimeToIso(TDateTime value, std::string& out);

// Reads "YYYY-MM-DD", optionally followed by 'T' or ' ' and "HH:MM", ":SS" and a fraction of a
// second. False for anything else or an impossible date or time.
bool IsoToDateTime(std::string_view text, TDateTime& out);

// Day count <-> calendar date (proleptic Gregorian).
TDateTime EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);

}  // namespace vq
