#pragma once
// Applies delta files (binary_format.h) to basis files, streaming: memory use is a fixed few
// megabytes whatever the sizes of the files.

#include <string>

#include "host/patch/delta_reader.h"

namespace host {

class Patcher {
public:
    // Rebuilds currVersionFile from the basis file prevVersionFile and deltaFile, then checks the
    // result against the SHA-1 digest in the delta's header. The output is created or truncated;
    // on failure it holds what was written before the fault and a DeltaError is thrown. All
    // three files are closed on return, also on failure.
    static void PatchDeltaFile(const std::string& prevVersionFile, const std::string& deltaFile,
                               const std::string& currVersionFile);

    // The same over open descriptors: basis and delta are read with pread, the output is
    // written at its current position.
    static void ApplyDelta(int basisFd, int deltaFd, int outputFd);
};

} // namespace host
