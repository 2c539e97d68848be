#include "log/log_names.h"

#include "base/format.h"
#include "base/path_parts.h"

namespace zel {

namespace {

// How much of each part of a given name a log takes.
constexpr size_t kDirectoryRoom = 259, kBaseRoom = 255, kExtensionRoom = 255;

} // namespace

bool compose_log_names(const char *name, DWORD session, const char *log_directory, LogNames &names)
{
    const PathParts parts = split_path(name);
    if (parts.directory.size() > kDirectoryRoom || parts.base.size() > kBaseRoom ||
        parts.extension.size() > kExtensionRoom)
        return false;
    const std::string_view base = parts.base, extension = parts.extension;

    // Both names start with the log directory, or with the name's drive and
    // directory joined by a separator although the directory begins and ends
    // with one (C: and \logs\ give C:\\logs\\): the names the suite's logs
    // have always had.  Without a drive that join would turn the name into a
    // network path, so there the directory stands as given, and a bare file
    // name stays relative.
    char directory[kComposedNameRoom];
    const int directory_length =
        log_directory != nullptr ? format_bounded(directory, sizeof directory, "%s", log_directory)
        : parts.drive.empty()    ? format_bounded(directory, sizeof directory, "%.*s", int(parts.directory.size()),
                                                  parts.directory.data())
                                 : format_bounded(directory, sizeof directory, "%.*s\\%.*s", int(parts.drive.size()),
                                                  parts.drive.data(), int(parts.directory.size()),
                                                  parts.directory.data());
    const char *separator = directory_length > 0 ? "\\" : "";
    char session_suffix[16] = "";
    if (session != 0)
        format_bounded(session_suffix, sizeof session_suffix, "_%lu", session);

    return directory_length >= 0 &&
           format_bounded(names.current, sizeof names.current, "%s%s%.*s%s%.*s", directory, separator,
                          int(base.size()), base.data(), session_suffix, int(extension.size()), extension.data()) >= 0 &&
           format_bounded(names.rollover, sizeof names.rollover, "%s%s%.*s%s_01%.*s", directory, separator,
                          int(base.size()), base.data(), session_suffix, int(extension.size()), extension.data()) >= 0 &&
           // The base name ends at the last separator, so the mutex name holds
           // no backslash for the platform to read as a namespace.  The
           // count's prefix is as long and begins no mutex name.
           format_bounded(names.mutex, sizeof names.mutex, "zellog_%.*s", int(base.size()), base.data()) >= 0 &&
           format_bounded(names.writes, sizeof names.writes, "zeleol_%.*s", int(base.size()), base.data()) >= 0;
}

} // namespace zel
