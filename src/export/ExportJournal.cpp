#include "export/ExportJournal.h"

#include "picture/WatermarkSettings.h"

#include <QCryptographicHash>
#include <QSaveFile>
#include <QUrl>

namespace velmora {

namespace {

const QByteArray kMagic = QByteArrayLiteral("velmora export journal 1");
// The list of a run is at most a few thousand entries; a journal far past
// that is not one of ours.
constexpr qint64 kLargestJournal = 64 * 1024 * 1024;

QByteArray Encoded(const QString &text)
{
    // Percent-encoded UTF-8 holds no space and no line end; "-" stands for
    // nothing so that every field is there.
    return text.isEmpty() ? QByteArrayLiteral("-") : QUrl::toPercentEncoding(text);
}

QString Decoded(const QByteArray &field)
{
    return field == "-" ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

QByteArray OutcomeName(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::Written:
        return QByteArrayLiteral("written");
    case StepOutcome::Failed:
        return QByteArrayLiteral("failed");
    case StepOutcome::Blank:
        return QByteArrayLiteral("blank");
    }
    return QByteArray();
}

std::optional<StepOutcome> OutcomeNamed(const QByteArray &name)
{
    for (StepOutcome outcome : {StepOutcome::Written, StepOutcome::Failed, StepOutcome::Blank}) {
        if (OutcomeName(outcome) == name)
            return outcome;
    }
    return std::nullopt;
}

QByteArray StepLine(const JournalStep &step)
{
    return "step " + QByteArray::number(step.position) + ' ' + OutcomeName(step.outcome) + ' '
           + QByteArray::number(step.uploadBytes) + ' ' + QByteArray::number(step.failureBytes) + ' '
           + (step.missingPictures ? "1" : "0") + ' ' + Encoded(step.describedFolderTitle) + '\n';
}

std::optional<qint64> Length(const QByteArray &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// A step follows the one before it: a later position, files no shorter.
std::optional<JournalStep> ParseStep(const QByteArray &line, const JournalState &state)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 7 || fields.at(0) != "step")
        return std::nullopt;
    JournalStep step;
    bool ok = false;
    step.position = fields.at(1).toInt(&ok);
    const std::optional<StepOutcome> outcome = OutcomeNamed(fields.at(2));
    const std::optional<qint64> upload = Length(fields.at(3));
    const std::optional<qint64> failure = Length(fields.at(4));
    if (!ok || !outcome || !upload || !failure || (fields.at(5) != "0" && fields.at(5) != "1"))
        return std::nullopt;
    step.outcome = *outcome;
    step.uploadBytes = *upload;
    step.failureBytes = *failure;
    step.missingPictures = fields.at(5) == "1";
    step.describedFolderTitle = Decoded(fields.at(6));
    if (step.position != state.NextPosition() || step.position >= state.entries.size()
        || step.uploadBytes < state.UploadBytesSoFar() || step.failureBytes < state.FailureBytesSoFar())
        return std::nullopt;
    return step;
}

// "NAME VALUE" with the name expected.
std::optional<QByteArray> Field(const QByteArray &line, const char *name)
{
    const QByteArray prefix = QByteArray(name) + ' ';
    if (!line.startsWith(prefix))
        return std::nullopt;
    return line.mid(prefix.size());
}

// The lines before the steps: the mark, the two digests, the lengths, the
// entry count and the entries. Returns the index of the first step line.
std::optional<qsizetype> ParseStart(const QList<QByteArray> &lines, JournalState &state)
{
    if (lines.size() < 5 || lines.at(0) != kMagic)
        return std::nullopt;
    const auto list = Field(lines.at(1), "list");
    const auto options = Field(lines.at(2), "options");
    const auto lengths = Field(lines.at(3), "start");
    const auto count = Field(lines.at(4), "entries");
    if (!list || !options || !lengths || !count)
        return std::nullopt;
    const QList<QByteArray> both = lengths->split(' ');
    const std::optional<qint64> upload = Length(both.value(0));
    const std::optional<qint64> failure = Length(both.value(1));
    bool ok = false;
    const qsizetype entries = count->toLongLong(&ok);
    if (both.size() != 2 || !upload || !failure || !ok || entries < 0 || entries > lines.size() - 5)
        return std::nullopt;
    state.listDigest = *list;
    state.optionsDigest = *options;
    state.uploadBytes = *upload;
    state.failureBytes = *failure;
    for (qsizetype i = 0; i < entries; ++i)
        state.entries << Decoded(lines.at(5 + i));
    return 5 + entries;
}

} // namespace

QString ExportJournal::PathFor(const QString &uploadPath)
{
    return uploadPath + QStringLiteral(".journal");
}

bool ExportJournal::Begin(const QString &path, const JournalState &start)
{
    QByteArray text = kMagic + '\n';
    text += "list " + start.listDigest + '\n';
    text += "options " + start.optionsDigest + '\n';
    text += "start " + QByteArray::number(start.uploadBytes) + ' ' + QByteArray::number(start.failureBytes) + '\n';
    text += "entries " + QByteArray::number(start.entries.size()) + '\n';
    for (const QString &entry : start.entries)
        text += Encoded(entry) + '\n';
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    return Continue(path);
}

bool ExportJournal::Continue(const QString &path)
{
    m_file.close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool ExportJournal::Record(const JournalStep &step)
{
    if (!m_file.isOpen())
        return false;
    const QByteArray line = StepLine(step);
    return m_file.write(line) == line.size();
}

bool ExportJournal::Finish()
{
    if (!m_file.isOpen())
        return false;
    m_file.close();
    return m_file.remove();
}

std::optional<JournalState> ExportJournal::Read(const QString &path, ReadProblem *problem)
{
    const auto fail = [problem](ReadProblem why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists())
        return fail(ReadProblem::Missing);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestJournal)
        return fail(ReadProblem::Unreadable);
    QByteArray text = file.readAll();
    // A line the kill cut short was never finished: it does not count.
    text.truncate(text.lastIndexOf('\n') + 1);
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    JournalState state;
    const std::optional<qsizetype> firstStep = ParseStart(lines, state);
    if (!firstStep)
        return fail(ReadProblem::Damaged);
    for (qsizetype i = *firstStep; i < lines.size(); ++i) {
        const std::optional<JournalStep> step = ParseStep(lines.at(i), state);
        if (!step)
            return fail(ReadProblem::Damaged);
        state.steps << *step;
    }
    if (problem)
        *problem = ReadProblem::None;
    return state;
}

QByteArray ExportOptionsDigest(const ExportOptions &options)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString &text) {
        hash.addData(Encoded(text));
        hash.addData(QByteArrayView("\n"));
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    add(options.outputPath);
    add(QString::number(int(options.layout)));
    add(flag(options.priceAdjust) + options.percentText + QLatin1Char('/') + options.decimalsText);
    add(flag(options.stockAdjust) + options.stockText);
    for (bool on : {options.onlyMarketPictures, options.watermark, options.useReplacements,
                    options.noDescriptionPictures, options.removeItemLinks, options.sellingPoints,
                    options.promoPrice, options.mainPicture600})
        add(flag(on));
    for (const QString *text : {&options.postageId, &options.location, &options.shopCategories, &options.ownShop})
        add(*text);
    if (options.useReplacements)
        add(ReplacementLine(options.replacements));
    if (options.watermark) {
        add(WatermarkSettingsLine(options.stamp.settings));
        const QImage &picture = options.stamp.picture;
        add(QString::number(picture.width()) + QLatin1Char('x') + QString::number(picture.height()));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()));
    }
    return hash.result().toHex();
}

} // namespace velmora
