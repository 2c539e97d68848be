// The records that the child processes of the log tests write: "TAG n" for
// n = 0, 1, ..., dated, with the severity INFO and the writer's identity, as
// records_by_tag reads them back.
#ifndef ZEL_TEST_TAGGED_RECORDS_H
#define ZEL_TEST_TAGGED_RECORDS_H

#include <string>

#include "zel.h"

namespace zel::test {

// Writes `count` records tagged `tag`; the number that did not return 0.
inline int write_tagged_records(LogHandle *log, const char *tag, int count)
{
    int failures = 0;
    for (int i = 0; i < count; ++i)
        failures += ZELLOGWriteSev(log, "INFO", (std::string(tag) + " " + std::to_string(i)).c_str(), 1, 1) != 0;
    return failures;
}

} // namespace zel::test

#endif
