#pragma once

#include "sources/ItemAddress.h"
#include "web/WebConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class ActionObserver;
class ItemList;
class ProgramState;
class UserPrompts;
class WebClient;

// Address list files: one item page address per line, GBK with CR LF, no
// header and no blank lines. "导出网址" writes the list into one, "导入网址"
// fills the list from one (and from the overflow files of the crawl and of
// the import itself, which have the same lines).

// The type filter of both file dialogs.
extern const QString kAddressFileFilter;

// The fields of an address file, in order: a field ends at a comma or a line
// end (CR LF, LF or CR); leading spaces are skipped; a field that starts with
// a double quote runs to the next double quote on its line (or to the line's
// end when none comes), commas included, and what
// follows the closing quote up to the next comma or line end is dropped.
QStringList ReadAddressFields(const QString &text);

// The text of an address file: UTF-8, UTF-16LE or UTF-16BE when it begins
// with that byte-order mark, else GBK.
QString DecodeAddressFile(const QByteArray &bytes);

// A field the import takes: begins with "http", holds "id=" and is longer
// than 20 characters; and no longer than 2048, since every request and file
// line of the item would carry a longer one whole.
bool IsUsableAddress(const QString &field);

// The address that the export writes for an item number: the item page
// base with the https scheme, "/item.htm?id=" and the number.
QString ExportAddress(const QString &marketItemPage, const QString &itemNumber);

// AddressFileBytes and WriteAddressFile (sources/ItemAddress.h) write them.

// The import's overflow file in the app folder: "超出的网址" + the second of
// the minute (no padding) + ".txt".
QString ImportOverflowPath(const ProgramState &state, const QDateTime &now);

// The name "导出网址" writes to: the dialog's answer trimmed, with ".txt"
// added when it does not end so; empty for a cancelled dialog.
QString AddressListSaveName(const QString &dialogAnswer);

struct ExportListOutcome
{
    bool ran = false;  // false: cancelled, or the file could not be written
    QString path;
    QStringList lines; // what the file holds
};

// "导出网址": asks for a file, writes the export address of every entry's
// item number in list order (empty and "0" numbers too) and says
// "导出" + count + "条网址完成", or that the file could not be written.
// Nothing is held meanwhile. The observer hears the export start, each entry
// as its line is made, and the export end (the window marks the entries as
// they come, and all of them at the end).
ExportListOutcome ExportAddressList(const ItemList &list, const ProgramState &state, UserPrompts &prompts,
                                    ActionObserver *observer = nullptr);

struct ImportOutcome
{
    bool ran = false;       // false: cancelled, no "txt" in the name, or unreadable
    QString path;
    QStringList kept;       // the usable addresses imported, in file order
    QStringList added;      // the entries appended, in order
    QString overflowPath;   // empty when the file held 1000 or fewer
    QStringList overflow;   // the addresses written there
    QString outputPath;     // what the output file box got
    int duplicates = 0;     // addresses of items already listed or earlier in the file
    int unusable = 0;       // fields that are no usable address (blank ones aside)
    QString summary;        // ImportSummaryText of the run
};

// "导入" + N + "条网址，跳过重复" + M + "条，无法使用" + K + "条".
QString ImportSummaryText(qsizetype imported, int duplicates, int unusable);

// "导入网址" (single-item mode only): asks for a file, skips the
// addresses of items already in the list or earlier in the file, keeps the
// first 1000 of the others (the rest go to the overflow file, announced
// once), looks up each item's title from the open platform or the item page,
// with the login window as last resort, appends one entry per address and
// ends with a summary line in the progress label.
class ImportAction
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kImportLimit = 1000;
    static const QString kOverflowMessage;
    // Said when a file holds no usable address; nothing is imported then.
    static const QString kNoUsableAddresses;

    ImportAction(ProgramState &state, WebClient &web, UserPrompts &prompts,
                 ActionObserver *observer = nullptr);

    // The clock for the credential refresh, the overflow file's name and the
    // default output path.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // Title lookups on their way at once to one host; the coming addresses'
    // lookups are asked for ahead within this limit. The titles and their
    // order do not depend on it. 0 (the start) for what [web]
    // MaxInFlightPerHost says.
    void SetMaxInFlight(int count) { m_maxInFlight = count < 1 ? 0 : count; }

    ImportOutcome Run(ItemList &list);

private:
    QString TitleOf(const QString &address, const QString &itemNumber, bool api);
    QString TitleFromPage(const QString &page);
    // Asks for the title lookups of addresses from..from + limit - 1 ahead.
    void AskTitlesAhead(const QStringList &addresses, qsizetype from, bool api);
    void AddEntries(ItemList &list, ImportOutcome &outcome, bool api);
    // Sorts the file's fields into the kept, overflowing, duplicate and
    // unusable ones.
    void SortFields(const QStringList &fields, const ItemList &list, ImportOutcome &outcome);

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
    Clock m_clock;
    int m_maxInFlight = 0;
};

// "导出" + count + "条网址完成".
QString ExportDoneText(qsizetype count);

} // namespace velmora
