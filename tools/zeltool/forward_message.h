// A log record as one syslog message (RFC 5424), with the record's fields in
// the header and its text, or its fields as JSON, in MSG.
#ifndef ZELTOOL_FORWARD_MESSAGE_H
#define ZELTOOL_FORWARD_MESSAGE_H

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "log_split.h"

namespace zeltool {

enum class MessageFormat { Rfc5424, Json };

// The syslog severity of a record's severity word, by the table in the docs;
// notice for any other word, or none.
int syslog_severity(std::string_view severity);
// A facility by its name (local0, daemon) or number (0 to 23).
std::optional<int> syslog_facility(std::string_view name);

// Printable US-ASCII for a header field: each character outside '!' to '~'
// (a space, a control character, any character beyond ASCII) becomes '_',
// one for each character, and the field is cut at `limit`; an empty field
// is "-".
std::string ascii_field(std::string_view utf8, size_t limit);
void append_ascii_field(std::string &message, std::string_view utf8, size_t limit);

// Field length limits of the header.
constexpr size_t kHostnameLimit = 255, kAppNameLimit = 48, kProcidLimit = 128, kMsgidLimit = 32;

// What every message of one log shares, and the one cache the timestamps
// need: the UTC offset of the last hour seen.
struct MessageContext {
    int facility = 16; // local0
    MessageFormat format = MessageFormat::Rfc5424;
    std::string hostname;  // mapped already
    std::string log_base;  // the log's base name, mapped for MSGID; the APP-NAME of a record without a module
    std::string file_json; // the log's file name as a JSON string, for --format json
    int year_max = two_digit_year_max();
    std::string hour_seen; // "MM/DD/YY HH" whose offset is below
    std::string offset_seen;
};

// The timestamp of a record's date and time in local time, with the UTC
// offset the machine had then ("2026-03-01T10:00:00+01:00"); "-" without a
// date, or for a date or time that is no real one.
std::string syslog_timestamp(const LogRecord &record, MessageContext &context);

// The record's message appended to `message`.
void append_syslog_message(std::string &message, const LogRecord &record, MessageContext &context);

// This computer's name, as HOSTNAME.
std::string computer_name();

} // namespace zeltool

#endif
