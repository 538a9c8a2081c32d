#pragma once
#include <ctime>
#include <string>

// Clock readings and time texts for start-up, logs, backups and files.

// The CMOS real-time clock (through sys::rtc()): seconds, minutes, hours, day, month 0 to 11
// and years since 1900 (the clock's two year digits read as 2000 to 2099), other fields 0.
// Without port access only the year field is set, to 100.
struct tm readBiosTime();

// Logs the clock reading once ("BIOS TIME : ...", tag "startup").
void biosTimeToLog();

// The present time in UTC through strftime; empty when the text would exceed 31 characters.
std::string formatCurrentTime(const std::string& format);

// yyyymmddhhmmss of this program's build.
std::string buildDateTimeText();
// The same from a date as "Mar  3 2021" and a time as "10:20:01".
std::string buildDateTimeText(const std::string& date, const std::string& time);
