#pragma once

#include "cli/CliArgs.h"

namespace velmora {

// velmora-cli check FILE.csv: the upload file's layout, its number of rows,
// and one line for each fault found in it or its picture folder. Exit 0 when
// the file is clean, 1 with findings.
int RunCheck(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err);

} // namespace velmora
