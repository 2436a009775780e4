/*
 * Turns coordinate, altitude, time and number fields into values or other text, and back. The
 * parsing side checks a field's shape before doing arithmetic on it and reports a bad field by
 * returning false; the writing side adds to the end of a string the caller owns. Nearly all output
 * digits pass through AppendDigits, which expects a non-negative number, so callers write the sign
 * or hemisphere themselves. Times with a zone offset are moved to UTC through a count of days
 * since 1970 and back. No state is kept between calls.
 */
#include "gpx/geo.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace trelkin::gpx {
namespace {

// Empty text is false, so callers that accept an empty fraction test for that before asking.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Does no checking: the caller must have made sure that both characters exist and are digits.
int TwoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are lowered first to get the floor: year -1
  // gives era -1 and year 399 of that era.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, counted from March: April is month 1 and gives (153 + 2) / 5 = 31, May
  // is month 2 and gives 308 / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01. For
  // 2000-03-01 the era is 5 and doe is 0, so the result is 730485 - 719468 = 11017.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is 146096
  // - 100 + 4 - 1 = 145999, which gives year 399; without the last term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula above: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153
  // = 1, April.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

// value as at least width decimal digits, zero-padded.
void AppendDigits(std::string& out, long long value, int width) {
  // Filled from the end backwards, as the lowest digit comes out first. A long long has at most 19
  // digits, so they fit; padding stops at the buffer's start, so a width above 24 gives 24
  // characters.
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  // The body runs once even for zero, which therefore yields a digit.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && p > buffer + 4);
  while (end - p < width && p > buffer) *--p = '0';
  out.append(p, static_cast<std::size_t>(end - p));
}

namespace {

// m must be 1 to 12, as it indexes the table; callers test the month earlier in the same
// condition.
unsigned DaysInMonth(long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

bool ParseDecimal(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  // from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Letters are refused here because from_chars would also take exponents, "inf" and "nan".
    if (c >= '0' && c <= '9') digit = true;
    else if (!(c == '.' || (c == '-' && i == 0))) return false;
  }
  if (!digit) return false;
  // Up to 15 digits: the digits as an integer over a power of ten. Both are
  // exact doubles, so the quotient is the correctly rounded value, as
  // from_chars would give, only faster.
  {
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    long long digits = 0;
    // decimals stays -1 until a point is seen, then counts the digits after it. "12.50" gives
    // digits 1250 and decimals 2, so 1250 / 100 = 12.5.
    int count = 0, decimals = -1;
    bool simple = true;
    for (const char c : text) {
      if (c >= '0' && c <= '9') {
        // Past 15 digits the integer is not used, and more would overflow.
        if (count < 15) digits = digits * 10 + (c - '0');
        ++count;
        if (decimals >= 0) ++decimals;
      } else if (c == '.') {
        // A second point rules out the short way; from_chars then stops at that point, and the end
        // test below refuses the text.
        simple = simple && decimals < 0;
        decimals = 0;
      }
    }
    if (simple && count <= 15) {
      value = static_cast<double>(digits) / kPowers[decimals < 0 ? 0 : decimals];
      if (text.front() == '-') value = -value;
      return true;
    }
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseDegMin(std::string_view value, std::string_view hemisphere, bool latitude, double& degrees) {
  // ddmm[.mmm...]: whole degrees and minutes read as exact integers.
  const std::size_t dot = value.find('.');
  const std::size_t whole = dot == std::string_view::npos ? value.size() : dot;
  // Two digits are minutes, so at least one must be left for the degrees.
  if (whole < 3 || whole > (latitude ? 4u : 5u)) return false;
  long long wholeValue = 0;
  for (std::size_t i = 0; i < whole; ++i) {
    const char c = value[i];
    if (c < '0' || c > '9') return false;
    wholeValue = wholeValue * 10 + (c - '0');
  }
  long long fraction = 0, scale = 1;
  if (dot != std::string_view::npos) {
    for (std::size_t i = dot + 1; i < value.size(); ++i) {
      const char c = value[i];
      if (c < '0' || c > '9') return false;
      // After 12 decimals further digits are still checked but no longer added, which keeps
      // fraction from overflowing.
      if (scale < 1000000000000LL) {
        fraction = fraction * 10 + (c - '0');
        scale *= 10;
      }
    }
  }
  // "4807.038" gives 4807, so 48 degrees and 7.038 minutes, or 48.1173 degrees.
  const long long d = wholeValue / 100;
  const double minutes = static_cast<double>(wholeValue % 100) + static_cast<double>(fraction) / static_cast<double>(scale);
  if (minutes >= 60) return false;
  degrees = static_cast<double>(d) + minutes / 60;
  // Tested before the sign is applied, so one upper limit serves both hemispheres.
  if (degrees > (latitude ? 90 : 180)) return false;
  if (hemisphere.size() != 1) return false;
  if (hemisphere[0] == (latitude ? 'S' : 'W')) degrees = -degrees;
  else if (hemisphere[0] != (latitude ? 'N' : 'E')) return false;
  return true;
}

void AppendDegMin(std::string& out, double degrees, bool latitude, char& hemisphere) {
  // Taken from the sign before rounding: zero gets N or E, while a tiny negative value gets S or W
  // even if its digits all round to zero.
  hemisphere = degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E');
  // Thousandths of a minute, rounded once, so 59.9996' carries into a degree.
  const long long thousandths = std::llround(std::fabs(degrees) * 60000.0);
  // 48.1173 degrees is 2887038 thousandths: 48 degrees and 7038 left over, written as "4807.038".
  const long long d = thousandths / 60000;
  const long long m = thousandths % 60000;
  AppendDigits(out, d, latitude ? 2 : 3);
  AppendDigits(out, m / 1000, 2);
  out += '.';
  AppendDigits(out, m % 1000, 3);
}

void FormatDegMin(double degrees, bool latitude, std::string& value, char& hemisphere) {
  value.clear();
  AppendDegMin(value, degrees, latitude, hemisphere);
}

bool ParseAltitude(std::string_view value, std::string_view unit, double& metres) {
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  const std::size_t dot = digits.find('.');
  if (!AllDigits(digits.substr(0, dot))) return false;
  // A point with nothing after it is accepted, but the whole part needs a digit, so ".5" is
  // refused.
  if (dot != std::string_view::npos && dot + 1 < digits.size() && !AllDigits(digits.substr(dot + 1))) return false;
  double raw = 0;
  if (dot == std::string_view::npos && digits.size() <= 15) {
    long long whole = 0;
    for (const char c : digits) whole = whole * 10 + (c - '0');
    // Equal sizes mean that no minus was removed above.
    raw = static_cast<double>(digits.size() == value.size() ? whole : -whole);
  } else {
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), raw);
    if (ec != std::errc() || end != value.data() + value.size()) return false;
  }
  if (unit == "F") metres = raw * 0.3048;
  else if (unit == "M") metres = raw;
  else return false;
  return true;
}

void AppendAltitude(std::string& out, double metres, int width) {
  // Becomes 10^width, which must fit a long long. For width 5 the limits below are 99999 and
  // -9999, as the minus takes one place.
  long long max = 1;
  for (int i = 0; i < width; ++i) max *= 10;
  // Held to the field before rounding: an altitude past what a long long
  // holds (a GPX file may say 1e40) has no rounded value to clamp.
  const double top = static_cast<double>(max - 1), bottom = -static_cast<double>(max / 10 - 1);
  // metres == metres is false for NaN, which is written as zero; llround has no defined result for
  // it.
  const double held = metres > top ? top : metres < bottom ? bottom : metres == metres ? metres : 0;
  const long long whole = std::llround(held);
  // Tested after rounding, so -0.4 becomes a plain zero without a minus.
  if (whole < 0) {
    out += '-';
    AppendDigits(out, -whole, width - 1);
  } else {
    AppendDigits(out, whole, width);
  }
}

std::string FormatAltitude(double metres, int width) {
  std::string out;
  AppendAltitude(out, metres, width);
  return out;
}

bool UnitTimeToIso(std::string_view time, std::string_view date, std::string& iso) {
  if (time.size() < 6 || date.size() != 6 || !AllDigits(time.substr(0, 6)) || !AllDigits(date)) return false;
  std::string_view fraction;
  if (time.size() > 6) {
    if (time[6] != '.' || (time.size() > 7 && !AllDigits(time.substr(7)))) return false;
    fraction = time.substr(7);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  }
  const int hh = TwoDigits(time, 0), mm = TwoDigits(time, 2), ss = TwoDigits(time, 4);
  const int day = TwoDigits(date, 0), month = TwoDigits(date, 2), yy = TwoDigits(date, 4);
  // 80 means 1980 and 79 means 2079.
  const long year = yy >= 80 ? 1900 + yy : 2000 + yy;
  // Second 60 is let through for leap seconds. The month tests must come before DaysInMonth, which
  // indexes by month.
  if (hh > 23 || mm > 59 || ss > 60 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)))
    return false;
  // Cleared after the last check, so a refused field leaves iso as it was.
  iso.clear();
  AppendDigits(iso, year, 4);
  iso += '-';
  AppendDigits(iso, month, 2);
  iso += '-';
  AppendDigits(iso, day, 2);
  iso += 'T';
  AppendDigits(iso, hh, 2);
  iso += ':';
  AppendDigits(iso, mm, 2);
  iso += ':';
  AppendDigits(iso, ss, 2);
  if (!fraction.empty()) {
    iso += '.';
    iso.append(fraction);
  }
  iso += 'Z';
  return true;
}

bool IsoToUnitTime(std::string_view iso, std::string& time, std::string& date) {
  // YYYY-MM-DDThh:mm:ss[.f+][Z|+hh:mm|-hh:mm|+hhmm]
  while (!iso.empty() && (iso.front() == ' ' || iso.front() == '\n' || iso.front() == '\t' || iso.front() == '\r'))
    iso.remove_prefix(1);
  while (!iso.empty() && (iso.back() == ' ' || iso.back() == '\n' || iso.back() == '\t' || iso.back() == '\r'))
    iso.remove_suffix(1);
  // The length test comes first and makes the fixed positions used below valid.
  if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || (iso[10] != 'T' && iso[10] != ' ') || iso[13] != ':' ||
      iso[16] != ':')
    return false;
  for (const std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
    if (iso[at] < '0' || iso[at] > '9') return false;
  const long year = (iso[0] - '0') * 1000 + TwoDigits(iso, 1) * 10 + (iso[3] - '0');
  const unsigned month = static_cast<unsigned>(TwoDigits(iso, 5)), day = static_cast<unsigned>(TwoDigits(iso, 8));
  const int hh = TwoDigits(iso, 11), mm = TwoDigits(iso, 14), ss = TwoDigits(iso, 17);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hh > 23 || mm > 59 || ss > 60)
    return false;
  std::size_t at = 19;
  int hundredths = 0;
  if (at < iso.size() && iso[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < iso.size() && iso[at] >= '0' && iso[at] <= '9') ++at;
    if (at == start) return false;
    const std::string_view digits = iso.substr(start, at - start);
    // Cut off, not rounded: ".999" gives 99, so there is no carry into the seconds.
    hundredths = (digits[0] - '0') * 10 + (digits.size() > 1 ? digits[1] - '0' : 0);
  }
  long offsetMinutes = 0;
  if (at < iso.size()) {
    const std::string_view zone = iso.substr(at);
    if (zone == "Z") {
    } else if ((zone[0] == '+' || zone[0] == '-') && (zone.size() == 6 || zone.size() == 5 || zone.size() == 3)) {
      if (!AllDigits(zone.substr(1, 2))) return false;
      int oh = TwoDigits(zone, 1), om = 0;
      if (zone.size() == 6) {
        if (zone[3] != ':' || !AllDigits(zone.substr(4, 2))) return false;
        om = TwoDigits(zone, 4);
      } else if (zone.size() == 5) {
        if (!AllDigits(zone.substr(3, 2))) return false;
        om = TwoDigits(zone, 3);
      }
      if (oh > 23 || om > 59) return false;
      // Positive when local time is ahead of UTC, so it is subtracted below.
      offsetMinutes = (zone[0] == '+' ? 1 : -1) * (oh * 60 + om);
    } else {
      return false;
    }
  }
  if (offsetMinutes == 0) {
    // Already UTC: the fields as they stand.
    time.assign(iso.substr(11, 2));
    time.append(iso.substr(14, 2));
    time.append(iso.substr(17, 2));
    time += '.';
    AppendDigits(time, hundredths, 2);
    date.assign(iso.substr(8, 2));
    date.append(iso.substr(5, 2));
    date.append(iso.substr(2, 2));
    return true;
  }
  // A leap second stays on its minute; everything else is shifted to UTC.
  const int leap = ss == 60 ? 1 : 0;
  long long seconds = static_cast<long long>(DaysFromCivil(year, month, day)) * 86400 + hh * 3600 + mm * 60 + (ss - leap) -
                      offsetMinutes * 60;
  // Rounds down for times before 1970 too: -1 second gives day -1 and a rest of 86399, or
  // 23:59:59.
  const long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  long long rest = seconds - days * 86400;
  long y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(static_cast<long>(days), y, m, d);
  time.clear();
  AppendDigits(time, rest / 3600, 2);
  AppendDigits(time, rest / 60 % 60, 2);
  AppendDigits(time, rest % 60 + leap, 2);
  time += '.';
  AppendDigits(time, hundredths, 2);
  date.clear();
  AppendDigits(date, d, 2);
  AppendDigits(date, m, 2);
  // The shift to UTC can lead from year 0 to year -1, whose remainder is negative; this turns it
  // into 99.
  AppendDigits(date, ((y % 100) + 100) % 100, 2);
  return true;
}

void AppendFixed(std::string& out, double value, int decimals) {
  // Most values are formatted by rounding value * 10^decimals to an integer.
  // Below 2^40 the product is off the exact one by less than 2^-12, so
  // unless its fraction lies that close to one half, it rounds to the same
  // integer as the exact decimal value, which is what to_chars gives. Ties,
  // near-ties and large, tiny or non-finite values go to to_chars.
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= 0 && decimals <= 9 && std::isfinite(value)) {
    const double scaled = std::fabs(value) * kPowers[decimals];
    if (scaled < 1099511627776.0) {  // 2^40
      const double whole = std::floor(scaled);
      const double fraction = scaled - whole;  // exact
      if (std::fabs(fraction - 0.5) > 1.0 / 4096) {
        // 48.1173 with 3 decimals scales to about 48117.3, so n is 48117, and dividing by 1000
        // gives "48" and "117".
        const long long n = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
        const long long power = static_cast<long long>(kPowers[decimals]);
        // signbit also sees negative zero, and small values that round to zero keep their minus,
        // as with to_chars.
        if (std::signbit(value)) out += '-';
        AppendDigits(out, n / power, 1);
        if (decimals > 0) {
          out += '.';
          // The padding keeps leading zeros: a remainder of 7 with 2 decimals is written "07".
          AppendDigits(out, n % power, decimals);
        }
        return;
      }
    }
  }
  // Room for the 309 digits of the largest double and every decimal.
  std::string buffer(312 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) out.append(buffer.data(), end);
}

void AppendShortest(std::string& out, double value) {
  char buffer[64];
  // Without a format or precision, to_chars picks the shortest text that reads back as the same
  // double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec == std::errc()) out.append(buffer, end);
}

}  // namespace trelkin::gpx
