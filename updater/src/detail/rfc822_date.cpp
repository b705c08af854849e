/*
 * Converts between wall time and the date text of RSS feeds. Parsing moves a Reader once from left
 * to right over the text, checks the collected fields, then builds a time and subtracts the zone's
 * offset to get UTC. Formatting goes the other way and writes UTC. Both use the same English month
 * names, so the locale plays no part in them.
 */
#include "detail/rfc822_date.h"

#include <array>
#include <cstdio>

#include "detail/parse_number.h"

namespace updater::detail {
namespace {

constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first to match weekday::c_encoding(), which indexes this table.
constexpr std::array<std::string_view, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A cursor over the text: what a method accepts is cut off the front. A failed consume or number
// leaves the text where it was.
class Reader {
 public:
  explicit Reader(std::string_view text) : _rest(text) {}

  void skipSpaces() {
    while (!_rest.empty() && _rest.front() == ' ') _rest.remove_prefix(1);
  }
  bool consume(char c) {
    if (_rest.empty() || _rest.front() != c) return false;
    _rest.remove_prefix(1);
    return true;
  }
  // Takes at most maxDigits digits: number(2, 2) on "123" gives 12 and leaves "3" for the next
  // read to trip over. maxDigits must stay small enough for an int; the calls here ask for four at
  // most.
  std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
    std::size_t length = 0;
    while (length < _rest.size() && length < maxDigits && _rest[length] >= '0' &&
           _rest[length] <= '9') {
      ++length;
    }
    if (length < minDigits) return std::nullopt;
    int value = 0;
    for (std::size_t at = 0; at < length; ++at) value = value * 10 + (_rest[at] - '0');
    _rest.remove_prefix(length);
    return value;
  }
  std::string_view word() {
    std::size_t length = 0;
    while (length < _rest.size() && _rest[length] != ' ' && _rest[length] != ',') ++length;
    auto word = _rest.substr(0, length);
    _rest.remove_prefix(length);
    return word;
  }
  bool atEnd() const { return _rest.empty(); }

 private:
  std::string_view _rest;
};

// The minutes by which local time is ahead of UTC: "+0530" is read as 530, giving 5 * 60 + 30 =
// 330, and "-0800" gives -480. A minutes part of 60 or more, as in "+0175", is refused.
std::optional<std::chrono::minutes> zoneOffset(std::string_view zone) {
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    const auto hhmm = parseNumber<unsigned>(zone.substr(1));
    if (!hhmm || *hhmm % 100 >= 60) return std::nullopt;
    const std::chrono::minutes offset(*hhmm / 100 * 60 + *hhmm % 100);
    return zone[0] == '+' ? offset : -offset;
  }
  if (zone == "GMT" || zone == "UT" || zone == "UTC" || zone == "Z") return std::chrono::minutes(0);
  return std::nullopt;
}

// 1 for "Jan" to 12 for "Dec", 0 for anything else. Three letters compared as one number: feeds
// hold thousands of dates.
unsigned monthNumber(std::string_view name) {
  const auto packed = [](std::string_view text) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[0])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(text[2]));
  };
  // packed reads three characters, so the length has to be checked first. Letter case counts:
  // "JAN" gives 0.
  if (name.size() != 3) return 0;
  const unsigned wanted = packed(name);
  for (unsigned index = 0; index < monthNames.size(); ++index) {
    if (packed(monthNames[index]) == wanted) return index + 1;
  }
  return 0;
}

// The first and last day wall time holds, for messages.
std::string wallTimeSpan() {
  using namespace std::chrono;
  // Rounded inwards, so that midnight of both named days can be held.
  const year_month_day first(ceil<days>(foundation::WallTime::min()));
  const year_month_day last(floor<days>(foundation::WallTime::max()));
  return std::to_string(static_cast<unsigned>(first.day())) + " " +
         std::string(monthNames[static_cast<unsigned>(first.month()) - 1]) + " " +
         std::to_string(static_cast<int>(first.year())) + " to " +
         std::to_string(static_cast<unsigned>(last.day())) + " " +
         std::string(monthNames[static_cast<unsigned>(last.month()) - 1]) + " " +
         std::to_string(static_cast<int>(last.year()));
}

}  // namespace

Expected<foundation::WallTime, std::string> parseRfc822Date(std::string_view text) {
  // Made only when needed: feeds hold thousands of dates.
  const auto notADate = [] { return std::string("is not an RFC 822 date"); };
  using namespace std::chrono;
  Reader reader(text);
  reader.skipSpaces();
  // With a comma anywhere, the first word must be directly followed by one. That word is skipped
  // without being compared with the date.
  if (auto comma = text.find(','); comma != std::string_view::npos) {
    reader.word();
    if (!reader.consume(',')) return notADate();
  }
  reader.skipSpaces();
  const auto day = reader.number(1, 2);
  reader.skipSpaces();
  const std::string_view monthName = reader.word();
  reader.skipSpaces();
  const auto year = reader.number(4, 4);
  reader.skipSpaces();
  const auto hour = reader.number(2, 2);
  if (!day || !year || !hour || !reader.consume(':')) return notADate();
  const auto minute = reader.number(2, 2);
  // Without a second colon the seconds stay 0; with one, two digits must follow.
  std::optional<int> second = 0;
  if (reader.consume(':')) second = reader.number(2, 2);
  reader.skipSpaces();
  const auto offset = zoneOffset(reader.word());
  reader.skipSpaces();
  if (!minute || !second || !offset || !reader.atEnd()) return notADate();
  // 60 lets a leap second through: 23:59:60 becomes 00:00:00 of the next day when the parts are
  // added.
  if (*hour > 23 || *minute > 59 || *second > 60) return notADate();

  const unsigned month = monthNumber(monthName);
  const year_month_day date{std::chrono::year(*year), std::chrono::month(month),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days the month lacks, such as 30 Feb, before sys_days would roll them over into
  // another date.
  if (month == 0 || !date.ok()) return notADate();
  const sys_seconds time = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // Local time minus the offset: 10:00 at +0200 is 08:00 UTC.
  const auto wallTime = foundation::wallTimeFrom(time - *offset);
  if (!wallTime) return "is outside the times this program can hold (" + wallTimeSpan() + ")";
  return *wallTime;
}

std::string formatRfc822Date(foundation::WallTime time) {
  using namespace std::chrono;
  // floor, not a cast, so that times before 1970 round down too: half a second before the epoch
  // gives 23:59:59 on 31 Dec 1969.
  const auto secondsSinceEpoch = floor<seconds>(time);
  const auto days = floor<std::chrono::days>(secondsSinceEpoch);
  const year_month_day date(days);
  const hh_mm_ss clock(secondsSinceEpoch - days);
  const weekday dayOfWeek(days);
  std::array<char, 64> text{};
  std::snprintf(
      text.data(), text.size(), "%s, %02u %s %04d %02d:%02d:%02d +0000",
      std::string(dayNames[dayOfWeek.c_encoding()]).c_str(), static_cast<unsigned>(date.day()),
      std::string(monthNames[static_cast<unsigned>(date.month()) - 1]).c_str(),
      static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text.data();
}

}  // namespace updater::detail
