#pragma once

#include "cli/CliArgs.h"
#include "export/ExportOptions.h"

#include <optional>

namespace velmora {

// "new" or "changed", as export's --only names them.
std::optional<OnlyItems> OnlyItemsNamed(const QString &name);

// The options of velmora-cli ledger.
QList<CliOption> LedgerOptions();

// velmora-cli ledger list [--item N]: one record a line, Tab-separated: the
// item number, the layout, the time (ISO 8601), the price, the stock and the
// upload file. ledger forget ITEM...: the items' records go. ledger clear:
// every record goes, once the question is answered OK (--yes); Cancel
// exits 1, as does a ledger that cannot be opened.
int RunLedger(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err);

} // namespace velmora
