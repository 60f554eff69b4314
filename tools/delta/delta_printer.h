#pragma once
// A readable listing of a delta file's header and commands, for people who debug content.

#include <ostream>
#include <string>

namespace tools {

// Throws host::DeltaError when the file is malformed; what was listed before the fault stays
// written to `out`.
void PrintDeltaFile(const std::string& deltaPath, std::ostream& out);

} // namespace tools
