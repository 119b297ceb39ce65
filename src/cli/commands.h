#pragma once

#include "cli_support.h"

namespace kestrix::cli {

// The commands of kestrix-cli, one file each.
extern const Command kImportCommand;
extern const Command kUpdateCommand;
extern const Command kChangesCommand;
extern const Command kStatsCommand;
extern const Command kCreateCommand;
extern const Command kSearchCommand;
extern const Command kPageCommand;
extern const Command kCitedByCommand;

} // namespace kestrix::cli
