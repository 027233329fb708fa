#pragma once
// What the glucose answer makes of a reading: its time of day as stored, and
// the times of the recent low readings that the conversation quotes.

#include <string>
#include <vector>

class Message;
struct sqlite3;

// The placeholder of the messages that follow low readings, filled with their times.
extern const char* const kTimesTag;  // "(TIMES)"

// The time-entry text "hh:mm:ss AM" (or PM) as a 24-hour "HH:MM": 12 AM is
// hour 00, 12 PM hour 12; the seconds are dropped. Empty for a text too short to hold a time.
std::string glucoseTimeOfDay(const std::string& text);

// The TIME texts of the low readings (level below 100) among the up to four
// readings just before the last one (the new reading), oldest first, each
// followed by one blank. `readings` are GLUCOSE rows in table order.
std::string lowReadingTimes(const std::vector<Message>& readings);

// lowReadingTimes of the readings stored in the database, the last one being
// the newest; empty when none can be read.
std::string recentLowReadingTimes(sqlite3* connection);
