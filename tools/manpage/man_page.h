// The man page of a manual page (src/app/manual.h), in the man(7) macros:
// NAME, SYNOPSIS (every form), DESCRIPTION, COMMANDS, OPTIONS, the extra
// sections, EXIT STATUS, ENVIRONMENT, FILES, the notes, SEE ALSO (each
// present when it has something to say).
#pragma once
#include <string>

#include "app/manual.h"

namespace manual {
// `date`: YYYY-MM-DD, the release's (so the page is the same whatever day
// it is made on).
std::string FormatManPage(const Page& page, const std::string& version, const std::string& date);
}
