// --dry-run: a batch that reads names and headers but writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/FileWalk.h"
#include "conversion/ParallelBatch.h"

namespace tw::cli {

// A file the batch would convert, with its pixels when its header says.
using WouldConvert = std::function<void(size_t index, std::optional<uint64_t> pixels)>;

// Goes through files in order as a batch of target would, without making a folder
// or a file: what the target leaves as it is and what cannot even be found or
// opened are reported to observer as a real batch reports them (and without
// keepGoing the first failure ends the run); each file that would be converted
// goes to would and counts as converted; outputs that settings keep (-u, -n) are
// reported as kept. A picture's damage shows only when it is converted.
ParallelBatchResult DryRun(const std::vector<WalkedFile>& files, TargetFormat target,
                           const ConvertSettings& settings, bool keepGoing,
                           ParallelBatchObserver& observer, const WouldConvert& would);

// The output a file is converted to, named the way its input is shown.
std::string OutputDisplay(const WalkedFile& file, TargetFormat target);

}  // namespace tw::cli
