/*
 * Implements the ledger command. RunLedger checks the positional arguments (an action, then item
 * numbers that only forget may take), opens the export ledger in the program's app folder, and
 * passes it to one of three helpers that list, forget or clear records. Each helper writes its
 * result to out and its failures to err, and returns the exit code. The file also maps the names
 * used by export's --only to OnlyItems and supplies the ledger's option table.
 */
#include "cli/CliLedger.h"

#include "cli/CliPrompts.h"
#include "export/ExportLedger.h"
#include "sources/ProgramState.h"

#include <QDir>

namespace velmora {

namespace {

const QString kClearQuestion = QStringLiteral("要清空导出记录吗？清空后，所有商品都会被当作没有导出过。");

int ListRecords(ExportLedger &ledger, const CliArgs &args, QTextStream &out)
{
    // An empty optional means no --item was given, so no item filter is passed to List.
    const std::optional<QString> item = args.IsSet("item") ? std::optional<QString>(args.Value("item")) : std::nullopt;
    for (const LedgerRecord &record : ledger.List(item)) {
        // The fields follow the column order promised for ledger list. The time is turned to UTC
        // before ISO formatting, so a line does not depend on the local time zone.
        const QStringList fields = {record.itemNumber,
                                    LedgerLayoutName(record.layout),
                                    record.time.toUTC().toString(Qt::ISODate),
                                    record.snapshot.price,
                                    record.snapshot.stock,
                                    QDir::toNativeSeparators(record.uploadPath)};
        out << fields.join(QLatin1Char('\t')) << '\n';
    }
    // The lines end in a plain newline, which does not flush, so the stream is flushed once here.
    out.flush();
    return kExitDone;
}

int ForgetItems(ExportLedger &ledger, const QStringList &items, QTextStream &out, QTextStream &err)
{
    if (items.isEmpty())
        return WrongArgument(err, QStringLiteral("ledger forget needs the item numbers to forget"));
    // An empty result means the ledger could not be changed; otherwise it holds the number of
    // records removed.
    const std::optional<int> removed = ledger.Forget(items);
    if (!removed) {
        err << "velmora-cli: the ledger could not be changed" << Qt::endl;
        return kExitFailed;
    }
    out << "forgot " << *removed << " record(s)" << Qt::endl;
    return kExitDone;
}

int ClearLedger(ExportLedger &ledger, bool yes, QTextStream &out, QTextStream &err)
{
    // Without --yes the question is answered Cancel, so clear exits with kExitFailed and nothing
    // is removed.
    CliPrompts prompts(err, yes);
    if (!prompts.Question(kClearQuestion))
        return kExitFailed;
    if (!ledger.Clear()) {
        err << "velmora-cli: the ledger could not be cleared" << Qt::endl;
        return kExitFailed;
    }
    out << "cleared" << Qt::endl;
    return kExitDone;
}

} // namespace

// The match is exact, so any other spelling, including a different case, gives nullopt.
std::optional<OnlyItems> OnlyItemsNamed(const QString &name)
{
    if (name == QLatin1String("new"))
        return OnlyItems::New;
    if (name == QLatin1String("changed"))
        return OnlyItems::Changed;
    return std::nullopt;
}

QList<CliOption> LedgerOptions()
{
    return {
        {"item", "N", "list: only the records of item N"},
        {"yes", nullptr, "clear: answer the question OK (else Cancel)"},
    };
}

int RunLedger(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const QString action = args.Positional(0);
    const QStringList items = args.Positional().mid(1);
    // The item check comes before the action check. For example, "ledger list 12" is refused as
    // taking no item numbers, and "ledger foo 12" is refused the same way, naming foo.
    if (action != QLatin1String("forget") && !items.isEmpty())
        return WrongArgument(err, QStringLiteral("ledger %1 takes no item numbers").arg(action));
    if (action != QLatin1String("list") && action != QLatin1String("forget") && action != QLatin1String("clear"))
        return WrongArgument(err, QStringLiteral("ledger takes list, forget or clear"));
    // The ledger is opened only after the arguments have passed both checks.
    LedgerOpening opening = ExportLedger::Open(context.AppFolder());
    if (!opening.ledger) {
        err << "velmora-cli: " << opening.message << Qt::endl;
        return kExitFailed;
    }
    if (action == QLatin1String("list"))
        return ListRecords(*opening.ledger, args, out);
    if (action == QLatin1String("forget"))
        return ForgetItems(*opening.ledger, items, out, err);
    // Only clear can reach this line, since every other action has returned above.
    return ClearLedger(*opening.ledger, args.IsSet("yes"), out, err);
}

} // namespace velmora
