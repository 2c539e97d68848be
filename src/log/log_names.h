// The names of a log's two files and of its mutex, composed from the name a
// caller gives.  Pure text work, so that zeltool compiles it too and shows
// the names the library itself will use.
#ifndef ZEL_LOG_NAMES_H
#define ZEL_LOG_NAMES_H

#include <windows.h>

namespace zel {

constexpr size_t kComposedNameRoom = 260; // a composed name, terminator included

// The current and secondary file names of a log, the name of its mutex and
// that of the count its writers share of the writes that may have left a
// line open (as composed: the open folds its case, as file names are folded).
struct LogNames {
    char current[kComposedNameRoom];
    char rollover[kComposedNameRoom];
    char mutex[kComposedNameRoom];
    char writes[kComposedNameRoom];
};

// Composes the names of `name` for a session (0: the services session, whose
// names carry no number), in the given directory's mode: `log_directory`
// when not null, else the name's own drive and directory.  False when a part
// of the name or a composed name does not fit.
bool compose_log_names(const char *name, DWORD session, const char *log_directory, LogNames &names);

} // namespace zel

#endif
