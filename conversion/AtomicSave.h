// Writing an output picture so that a failure never leaves a partial file.
#pragma once

#include <filesystem>

namespace tw {

class TGraphic;

// Encodes graphic into a temporary file beside target and renames it over target
// once complete; on failure the temporary file is removed and the exception
// propagates (a target that cannot be made: EFCreateError naming target).
void SaveAtomically(TGraphic& graphic, const std::filesystem::path& target);

}  // namespace tw
