#pragma once

#include "cli/CliArgs.h"

#include <QList>

namespace velmora {

// The options of the collect and export commands, as their help lists them.
QList<CliOption> CollectOptionTable();
QList<CliOption> ExportOptionTable();

} // namespace velmora
