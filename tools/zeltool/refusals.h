// The signature check's refusal log (VERIFYSIGN.LOG in IVORNLOG), read to
// tell what a check added, and the platform's text for an error.
#ifndef ZELTOOL_REFUSALS_H
#define ZELTOOL_REFUSALS_H

#include <windows.h>

#include <string>
#include <vector>

namespace zeltool {

// The refusal log's records as text.
std::vector<std::string> refusals();
// Prints "logged: ..." for each record added since `before` was read.
void print_new_refusals(const std::vector<std::string> &before);
// The platform's message for an error code, without its line end.
std::string system_message(DWORD code);

} // namespace zeltool

#endif
