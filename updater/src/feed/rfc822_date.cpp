/*
 * Converts between wall time and the date text used in feeds. Parsing walks the text once with a
 * Reader, gathers the parts as optionals, and checks ranges and the calendar only after the whole
 * text has been consumed. Formatting goes the other way and always writes UTC. Both directions
 * share the month table, and parsing refuses a moment that wall time cannot hold.
 */
#include "feed/rfc822_date.h"

#include <array>
#include <cstdio>

namespace updater::detail {
namespace {

// In calendar order, since a month's number less one is its index, in both parsing and formatting.
constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Sunday to match weekday::c_encoding(), which is 0 for Sunday.
constexpr std::array<std::string_view, 7> kDayNames{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};

// Reads a date's parts on two pointers: feeds hold thousands of dates.
class Reader {
 public:
  explicit Reader(std::string_view text) : _at(text.data()), _end(text.data() + text.size()) {}

  void skipSpaces() {
    while (_at != _end && *_at == ' ') ++_at;
  }
  bool consume(char c) {
    if (_at == _end || *_at != c) return false;
    ++_at;
    return true;
  }
  // Reads nothing unless there are at least minDigits digits.
  std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
    const char* const start = _at;
    // Compares the length left with maxDigits first, so that no pointer past the end of the text
    // is ever formed.
    const char* const end =
        static_cast<std::size_t>(_end - _at) < maxDigits ? _end : _at + maxDigits;
    int value = 0;
    const char* at = start;
    // Stops at maxDigits even if more digits follow; they stay unread for the next step to trip
    // over. The callers ask for at most four, so the int cannot overflow.
    for (; at != end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + (*at - '0');
    if (static_cast<std::size_t>(at - start) < minDigits) return std::nullopt;
    // Moves on only after success, so a failed read leaves the position where it was.
    _at = at;
    return value;
  }
  // Ends at a space, a comma or the end of the text, and is empty if one of these comes at once.
  // The view points into the caller's text.
  std::string_view word() {
    const char* const start = _at;
    while (_at != _end && *_at != ' ' && *_at != ',') ++_at;
    return {start, static_cast<std::size_t>(_at - start)};
  }
  bool atEnd() const { return _at == _end; }

 private:
  const char* _at;
  const char* _end;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::chrono::minutes> zoneOffset(std::string_view zone) {
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    if (!isDigit(zone[1]) || !isDigit(zone[2]) || !isDigit(zone[3]) || !isDigit(zone[4])) {
      return std::nullopt;
    }
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
    if (minutes >= 60) return std::nullopt;
    // "+0130" gives 90 minutes and "-0130" gives -90.
    const std::chrono::minutes offset(hours * 60 + minutes);
    return zone[0] == '+' ? offset : -offset;
  }
  if (zone == "GMT" || zone == "UT" || zone == "UTC" || zone == "Z") return std::chrono::minutes(0);
  // Other zone names, such as "EST", are refused, which makes the whole date unreadable.
  return std::nullopt;
}

// Three letters as one number, to compare a month's name at once.
constexpr unsigned packed(std::string_view text) {
  // "Jan" becomes 0x4A616E. The text must have at least three characters, which monthNumber()
  // checks before calling. Going through unsigned char keeps a negative char from spilling into
  // the higher bits.
  return static_cast<unsigned>(static_cast<unsigned char>(text[0])) << 16 |
         static_cast<unsigned>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<unsigned>(static_cast<unsigned char>(text[2]));
}

// 1 for "Jan" to 12 for "Dec", 0 for anything else.
unsigned monthNumber(std::string_view name) {
  // Built at compile time, so a lookup costs only integer comparisons.
  static constexpr auto kPackedNames = [] {
    std::array<unsigned, kMonthNames.size()> names{};
    for (std::size_t index = 0; index < names.size(); ++index)
      names[index] = packed(kMonthNames[index]);
    return names;
  }();
  if (name.size() != 3) return 0;
  const unsigned wanted = packed(name);
  for (unsigned index = 0; index < kPackedNames.size(); ++index) {
    if (kPackedNames[index] == wanted) return index + 1;
  }
  return 0;
}

// The first and last day wall time holds, for messages.
std::string wallTimeSpan() {
  using namespace std::chrono;
  // Rounds inwards at both ends, up for the first day and down for the last, so that each midnight
  // named is one wall time can hold.
  const year_month_day first(ceil<days>(foundation::WallTime::min()));
  const year_month_day last(floor<days>(foundation::WallTime::max()));
  return std::to_string(static_cast<unsigned>(first.day())) + " " +
         std::string(kMonthNames[static_cast<unsigned>(first.month()) - 1]) + " " +
         std::to_string(static_cast<int>(first.year())) + " to " +
         std::to_string(static_cast<unsigned>(last.day())) + " " +
         std::string(kMonthNames[static_cast<unsigned>(last.month()) - 1]) + " " +
         std::to_string(static_cast<int>(last.year()));
}

}  // namespace

Expected<foundation::WallTime, std::string> parseRfc822Date(std::string_view text) {
  // Made only when needed: feeds hold thousands of dates.
  const auto notADate = [] { return std::string("is not an RFC 822 date"); };
  using namespace std::chrono;
  Reader reader(text);
  reader.skipSpaces();
  // The day name is optional and is skipped without comparing it to the date. The comma must
  // follow the first word directly, so one further along makes the date unreadable.
  if (auto comma = text.find(','); comma != std::string_view::npos) {
    reader.word();
    if (!reader.consume(',')) return notADate();
  }
  reader.skipSpaces();
  const auto day = reader.number(1, 2);
  reader.skipSpaces();
  const std::string_view monthName = reader.word();
  reader.skipSpaces();
  // Exactly four digits: a two-digit year is refused.
  const auto year = reader.number(4, 4);
  reader.skipSpaces();
  const auto hour = reader.number(2, 2);
  if (!day || !year || !hour || !reader.consume(':')) return notADate();
  const auto minute = reader.number(2, 2);
  // Seconds may be left out and then count as 0, but once a second colon is there, two digits must
  // follow.
  std::optional<int> second = 0;
  if (reader.consume(':')) second = reader.number(2, 2);
  reader.skipSpaces();
  const auto offset = zoneOffset(reader.word());
  reader.skipSpaces();
  if (!minute || !second || !offset || !reader.atEnd()) return notADate();
  // Second 60 is let through for leap seconds and carries over in the sum below: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (*hour > 23 || *minute > 59 || *second > 60) return notADate();

  const unsigned month = monthNumber(monthName);
  const year_month_day date{std::chrono::year(*year), std::chrono::month(month),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days the month lacks, such as 30 Feb, or 29 Feb outside a leap year.
  if (month == 0 || !date.ok()) return notADate();
  const sys_seconds time = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // The offset says how far local time is ahead of UTC, so it is subtracted: 12:00 +0200 is 10:00
  // UTC.
  const auto wallTime = foundation::wallTimeFrom(time - *offset);
  if (!wallTime) return "is outside the times this program can hold (" + wallTimeSpan() + ")";
  return *wallTime;
}

std::string formatRfc822Date(foundation::WallTime time) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970, where a plain cast would round towards zero.
  // One second before the epoch falls on day -1 with a clock of 23:59:59, so the clock's parts are
  // never negative.
  const auto secondsSinceEpoch = floor<seconds>(time);
  const auto days = floor<std::chrono::days>(secondsSinceEpoch);
  const year_month_day date(days);
  const hh_mm_ss clock(secondsSinceEpoch - days);
  const weekday dayOfWeek(days);
  std::array<char, 64> text{};
  // The names are copied into std::string because "%s" needs a terminating null, which a
  // string_view does not promise. With a four-digit year the result has 31 characters, as in "Thu,
  // 01 Jan 1970 00:00:00 +0000".
  std::snprintf(
      text.data(), text.size(), "%s, %02u %s %04d %02d:%02d:%02d +0000",
      std::string(kDayNames[dayOfWeek.c_encoding()]).c_str(), static_cast<unsigned>(date.day()),
      std::string(kMonthNames[static_cast<unsigned>(date.month()) - 1]).c_str(),
      static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text.data();
}

}  // namespace updater::detail
