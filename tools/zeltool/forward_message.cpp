// Records as syslog messages.
#include "forward_message.h"

#include <stdio.h>

#include "system.h"
#include "tool.h"

namespace zeltool {

namespace {

// Severity words as the suite writes them, with their syslog severities.
const struct {
    const char *word;
    int severity;
} kSeverities[] = {
    {"EMERGENCY", 0}, {"ALERT", 1}, {"FATAL", 2}, {"CRITICAL", 2}, {"CRIT", 2}, {"ERROR", 3}, {"ERR", 3},
    {"WARNING", 4},   {"WARN", 4},  {"NOTICE", 5}, {"INFO", 6},    {"DEBUG", 7}, {"TRACE", 7},
};
constexpr int kNotice = 5;

const char *const kFacilities[] = {"kern",   "user",   "mail",   "daemon", "auth",   "syslog", "lpr",    "news",
                                   "uucp",   "cron",   "authpriv", "ftp",  "ntp",    "security", "console", "clock",
                                   "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7"};

bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]) != (b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]))
            return false;
    return true;
}

// The bytes of the character at `at`: its UTF-8 sequence, or 1 for a byte
// that begins none.
size_t character_size(std::string_view utf8, size_t at)
{
    const unsigned char lead = utf8[at];
    const size_t size = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 && lead < 0xE0 ? 2 : 1;
    for (size_t i = 1; i < size; ++i)
        if (at + i >= utf8.size() || (static_cast<unsigned char>(utf8[at + i]) & 0xC0) != 0x80)
            return 1;
    return size;
}

} // namespace

int syslog_severity(std::string_view severity)
{
    for (const auto &row : kSeverities)
        if (same_word(severity, row.word))
            return row.severity;
    return kNotice;
}

std::optional<int> syslog_facility(std::string_view name)
{
    for (size_t i = 0; i < std::size(kFacilities); ++i)
        if (same_word(name, kFacilities[i]))
            return int(i);
    long long number = 0;
    if (whole_number(std::string(name), 0, 23, &number))
        return int(number);
    return std::nullopt;
}

void append_ascii_field(std::string &message, std::string_view utf8, size_t limit)
{
    size_t written = 0;
    for (size_t i = 0; i < utf8.size() && written < limit; ++written) {
        const unsigned char c = utf8[i];
        message += c >= '!' && c <= '~' ? char(c) : '_';
        i += character_size(utf8, i);
    }
    if (written == 0)
        message += '-';
}

std::string ascii_field(std::string_view utf8, size_t limit)
{
    std::string field;
    append_ascii_field(field, utf8, limit);
    return field;
}

std::string syslog_timestamp(const LogRecord &record, MessageContext &context)
{
    if (record.date.size() != 8 || record.time.size() != 8)
        return "-";
    const auto two = [](const std::string &text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    SYSTEMTIME local = {};
    local.wYear = WORD(full_year(two(record.date, 6), context.year_max));
    local.wMonth = WORD(two(record.date, 0));
    local.wDay = WORD(two(record.date, 3));
    local.wHour = WORD(two(record.time, 0));
    local.wMinute = WORD(two(record.time, 3));
    local.wSecond = WORD(two(record.time, 6));
    FILETIME check;
    if (local.wHour > 23 || local.wMinute > 59 || local.wSecond > 59 || !SystemTimeToFileTime(&local, &check))
        return "-";
    // The offset changes at most on the hour, so it is found once an hour.
    const std::string hour = record.date + record.time.substr(0, 2);
    if (hour != context.hour_seen) {
        SYSTEMTIME utc;
        FILETIME utc_time;
        if (!system_calls.TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
            !SystemTimeToFileTime(&utc, &utc_time))
            return "-";
        const auto ticks = [](const FILETIME &t) { return (long long)(ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime); };
        const long long minutes = (ticks(check) - ticks(utc_time)) / (60 * 10000000LL);
        const long long away = minutes < 0 ? -minutes : minutes;
        char offset[16];
        snprintf(offset, sizeof offset, "%c%02lld:%02lld", minutes < 0 ? '-' : '+', away / 60, away % 60);
        context.hour_seen = hour;
        context.offset_seen = offset;
    }
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u%s", local.wYear, local.wMonth, local.wDay,
             local.wHour, local.wMinute, local.wSecond, context.offset_seen.c_str());
    return stamp;
}

void append_syslog_message(std::string &message, const LogRecord &record, MessageContext &context)
{
    char pri[16];
    snprintf(pri, sizeof pri, "<%d>1 ", context.facility * 8 + syslog_severity(record.severity));
    message += pri;
    message += syslog_timestamp(record, context);
    message += ' ';
    message += context.hostname;
    message += ' ';
    append_ascii_field(message, record.module.empty() ? context.log_base : record.module, kAppNameLimit);
    if (record.pid >= 0) {
        char pid[24];
        snprintf(pid, sizeof pid, " %lld ", record.pid);
        message += pid;
    } else {
        message += " - ";
    }
    append_ascii_field(message, context.log_base, kMsgidLimit);
    message += " - "; // no structured data
    if (context.format == MessageFormat::Json) {
        // The cookie must begin MSG for a collector to read it as JSON, so
        // no BOM comes first; JSON is UTF-8 by its own rules.
        message += "@cee:";
        append_record_json(message, record, context.file_json);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
    } else {
        message += "\xEF\xBB\xBF";
        message += record.message;
    }
}

std::string computer_name()
{
    wchar_t name[256];
    DWORD size = DWORD(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
        size = DWORD(std::size(name));
        if (!GetComputerNameW(name, &size))
            return "-";
    }
    return ascii_field(from_wide(std::wstring_view(name, size)), kHostnameLimit);
}

} // namespace zeltool
