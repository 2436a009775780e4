// Positions, altitudes and times between the unit's fields and GPX.
//
// The unit writes a latitude as ddmm.mmm and a longitude as dddmm.mmm with
// a hemisphere letter, an altitude as whole metres or feet, a track point's
// time as hhmmss.ss (UTC) and its date as ddmmyy. GPX uses decimal degrees,
// metres and ISO 8601 UTC times. Pure functions; false means the field is
// not a valid value.
#pragma once

#include <string>
#include <string_view>

namespace trelkin::gpx {

// Degrees and minutes with a hemisphere (N, S, E, W) to decimal degrees.
bool ParseDegMin(std::string_view value, std::string_view hemisphere, bool latitude, double& degrees);
// Decimal degrees to ddmm.mmm (dddmm.mmm) and its hemisphere letter.
void FormatDegMin(double degrees, bool latitude, std::string& value, char& hemisphere);
void AppendDegMin(std::string& out, double degrees, bool latitude, char& hemisphere);

// An altitude field with its unit (M or F) to metres.
bool ParseAltitude(std::string_view value, std::string_view unit, double& metres);
// Whole metres, zero-padded to width digits (a sign takes one of them).
std::string FormatAltitude(double metres, int width);
void AppendAltitude(std::string& out, double metres, int width);
// value as at least width decimal digits, zero-padded.
void AppendDigits(std::string& out, long long value, int width);

// hhmmss[.ss] and ddmmyy to "YYYY-MM-DDThh:mm:ss[.ss]Z"; years 80-99 are 19xx.
bool UnitTimeToIso(std::string_view time, std::string_view date, std::string& iso);
// An ISO 8601 time (any offset; none means UTC) to hhmmss.ss and ddmmyy in UTC.
bool IsoToUnitTime(std::string_view iso, std::string& time, std::string& date);

// Appends value with exactly decimals digits after the point.
void AppendFixed(std::string& out, double value, int decimals);
// Appends value in its shortest exact form ("545", "165.8928").
void AppendShortest(std::string& out, double value);

// A decimal number as GPX writes it (xsd:decimal: optional sign, digits,
// optional fraction; no exponent).
bool ParseDecimal(std::string_view text, double& value);

}  // namespace trelkin::gpx
