/*
 * Stores the replacement table as one GBK line of find^replace^ pairs and reads it back. Saving
 * first checks that every text can be stored, and reading uses only the file's first line.
 */
#include "export/ReplacementTable.h"

#include "core/Gbk.h"

#include <QFile>
#include <QSaveFile>

namespace velmora {

namespace {

constexpr QChar kSeparator = u'^';

} // namespace

QString ReplacementLine(const ReplacementTable &t)
{
    QString line;
    // Every pair is written, empty ones too, so each text's position in the line decides which
    // slot it fills when read back.
    for (std::size_t i = 0; i < t.find.size(); ++i) {
        line += t.find[i];
        line += kSeparator;
        line += t.replace[i];
        line += kSeparator;
    }
    return line;
}

ReplacementTable ParseReplacementLine(const QString &line)
{
    ReplacementTable table;
    const QStringView view(line);
    qsizetype from = 0;
    // Only fields closed by a "^" count; what follows the last one is unused.
    for (std::size_t field = 0; field < 2 * table.find.size(); ++field) {
        const qsizetype end = view.indexOf(kSeparator, from);
        // A line that is too short fills only the first slots; the rest stay empty.
        if (end < 0)
            break;
        const QString text = view.mid(from, end - from).toString();
        if (field % 2 == 0)
            table.find[field / 2] = text;
        else
            table.replace[field / 2] = text;
        from = end + 1;
    }
    return table;
}

ReplacementTable LoadReplacementTable(const QString &path)
{
    return ReadReplacementTableFile(path).table;
}

ReplacementTableRead ReadReplacementTableFile(const QString &path)
{
    ReplacementTableRead read;
    const RegularFileBytes file = ReadRegularFile(path, kMaxReplacementFileBytes);
    if (file.refused) {
        // A missing file is not an error: it gives an empty table and no refusal, while any other
        // refusal is reported.
        if (file.refused->why != FileRefusal::Missing)
            read.refused = file.refused;
        return read;
    }
    const QString text = GbkToText(file.bytes);
    qsizetype end = 0;
    // Reading stops at the first CR or LF, so anything after the first line is ignored.
    while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
        ++end;
    read.table = ParseReplacementLine(text.left(end));
    return read;
}

bool ReplacementTableStorable(const ReplacementTable &t)
{
    const auto storable = [](const QString &text) {
        // A text with a separator or a line break, or one that changes in a GBK round trip, could
        // not be read back the same, so it is refused.
        return !text.contains(kSeparator) && !text.contains(u'\r') && !text.contains(u'\n')
            && GbkToText(TextToGbk(text)) == text;
    };
    for (std::size_t i = 0; i < t.find.size(); ++i) {
        if (!storable(t.find[i]) || !storable(t.replace[i]))
            return false;
    }
    return true;
}

bool SaveReplacementTable(const QString &path, const ReplacementTable &t)
{
    if (!ReplacementTableStorable(t))
        return false;
    const QByteArray bytes = TextToGbk(ReplacementLine(t) + QStringLiteral("\r\n"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write cancels the save, so the old file stays as it was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velmora
