// Where `log forward` is in each log: a small versioned text file, replaced
// whole after every batch the collector took.
#ifndef ZELTOOL_FORWARD_STATE_H
#define ZELTOOL_FORWARD_STATE_H

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "log_read.h"

namespace zeltool {

// A log's bookmark: the file and the offset just after the last record the
// collector took.  No file (offset 0) when none has been taken: the log is
// then read from its start, since it had no file when forwarding began.
struct Bookmark {
    std::string log; // the log's current file, its full path
    FileIdentity file;
    ULONGLONG offset = 0;
    ULONGLONG lost = 0;       // records a rotation removed before they were sent, over every run
    ULONGLONG lost_bytes = 0; // and bytes, where the records could not be counted
};

// The file's text: a version line, a line per log, and an end line with a
// checksum of what comes before it, so that a cut or changed file is found.
std::string state_text(const std::vector<Bookmark> &bookmarks);
// The bookmarks of a state file's text; false, with `why` set, when it is
// not one this version wrote whole.
bool parse_state(std::string_view text, std::vector<Bookmark> *bookmarks, std::string *why);

enum class StateRead { Ok, Missing, Failed };
StateRead read_state_file(const std::string &path, std::string *text);
// Replaces the file with `text`: written and flushed beside it, then moved
// over it.  false, with `why` set, when it cannot be.
bool write_state_file(const std::string &path, const std::string &text, std::string *why);
// Moves a state file out of the way, to a name of its own beside it, which
// is given; empty when it cannot be moved.
std::string keep_state_file(const std::string &path);

} // namespace zeltool

#endif
