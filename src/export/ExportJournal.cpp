/*
 * Keeps an append-only journal beside an export's upload file so that an interrupted run can be
 * resumed and checked. Begin writes the start block (entry list, options digest, starting file
 * lengths) in one atomic save, then Continue reopens the journal for appending. Record,
 * RecordWatermark and RecordOptions each add a line whose digest chains from the line before; step
 * lines also carry a digest chained over the bytes the upload and failure files gained. Read
 * rebuilds a JournalState and re-checks that chain, Verify re-hashes the files against it, and
 * Finish deletes the journal. The mutex guards the open file and the running lengths and digests
 * the record calls share.
 */
#include "export/ExportJournal.h"

#include "core/RegularFile.h"
#include "picture/WatermarkSettings.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

// The first line of every journal; ParseStart refuses a file whose first line differs.
const QByteArray kMagic = QByteArrayLiteral("velmora export journal 2");
// Files are hashed 1 MiB at a time, so a long upload file never has to be held whole in memory.
constexpr qint64 kChunkBytes = 1024 * 1024;

QByteArray Encoded(const QString &text)
{
    // Percent-encoded UTF-8 holds no space and no line end; "-" stands for
    // nothing so that every field is there.
    return text.isEmpty() ? QByteArrayLiteral("-") : QUrl::toPercentEncoding(text);
}

// The inverse of Encoded: "-" gives an empty string, and anything else is percent-decoded back to
// UTF-8 text.
QString Decoded(const QByteArray &field)
{
    return field == "-" ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// 128 bits of SHA-256 in hex: enough to tell an edited line or file, and
// short enough for a journal of a few thousand lines.
QByteArray ShortHex(const QByteArray &sha)
{
    // Keeps the first 16 of the 32 digest bytes; toHex writes them as 32 lower-case characters,
    // which is the form IsDigest checks for.
    return sha.left(16).toHex();
}

// A line's digest: of the line before it and of its own text.
QByteArray LineDigest(const QByteArray &previous, const QByteArray &body)
{
    // The newline keeps previous and body apart. Chaining means that editing, dropping or
    // reordering any earlier line changes the digest of every line after it, and Read catches
    // this.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous);
    hash.addData(QByteArrayView("\n"));
    hash.addData(body);
    return ShortHex(hash.result());
}

// Adds a file's bytes from where it stands to `to`, reading in chunks.
class FileRange
{
public:
    // The file is opened on first use and stays open between AddTo calls, so one FileRange can
    // hash several ranges of the same file in turn.
    explicit FileRange(const QString &path) : m_path(path) {}

    // Fails when to is below from, or when the file can't be opened, sought or read as far as to;
    // a file shorter than to makes read return nothing, and that counts as a failure.
    bool AddTo(QCryptographicHash &hash, qint64 from, qint64 to)
    {
        if (from == to)
            return true; // nothing of a file that may not be there yet
        // OpenRegularFile gives back a refusal when it can't open the file, so a value here means
        // the open failed.
        if (!m_file.isOpen() && OpenRegularFile(m_file, m_path))
            return false;
        if (to < from || !m_file.seek(from))
            return false;
        for (qint64 at = from; at < to;) {
            // Each read asks for at most what is left of the range; the loop advances by what was
            // really read, so short reads are handled.
            const QByteArray chunk = m_file.read(std::min(kChunkBytes, to - at));
            if (chunk.isEmpty())
                return false;
            hash.addData(chunk);
            at += chunk.size();
        }
        return true;
    }

private:
    QString m_path;
    QFile m_file;
};

// The files digest after the one before it: the bytes each file gained,
// with the lengths they reached. Nothing when the files are shorter.
std::optional<QByteArray> NextFilesDigest(const QByteArray &previous, FileRange &upload, qint64 uploadFrom,
                                          qint64 uploadTo, FileRange &failures, qint64 failureFrom, qint64 failureTo)
{
    // Example: previous digest D, upload file growing from 100 to 160 bytes, failure file staying
    // at 40 bytes. This hashes D, "\nupload 160\n", bytes 100 to 159 of the upload file,
    // "\nfailures 40\n", and no failure bytes.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous);
    hash.addData("\nupload " + QByteArray::number(uploadTo) + '\n');
    if (!upload.AddTo(hash, uploadFrom, uploadTo))
        return std::nullopt;
    hash.addData("\nfailures " + QByteArray::number(failureTo) + '\n');
    if (!failures.AddTo(hash, failureFrom, failureTo))
        return std::nullopt;
    return ShortHex(hash.result());
}

QByteArray OutcomeName(StepOutcome outcome)
{
    // The names written here are the words on step lines; OutcomeNamed reads them back by
    // comparing with this same table.
    switch (outcome) {
    case StepOutcome::Written:
        return QByteArrayLiteral("written");
    case StepOutcome::Failed:
        return QByteArrayLiteral("failed");
    case StepOutcome::Blank:
        return QByteArrayLiteral("blank");
    }
    // Reached only for a value outside the three cases; the empty name matches none of the names
    // OutcomeNamed accepts.
    return QByteArray();
}

std::optional<StepOutcome> OutcomeNamed(const QByteArray &name)
{
    // Looks up the word by trying each outcome's name, so both directions always agree.
    for (StepOutcome outcome : {StepOutcome::Written, StepOutcome::Failed, StepOutcome::Blank}) {
        if (OutcomeName(outcome) == name)
            return outcome;
    }
    return std::nullopt;
}

// The step line without its line digest.
QByteArray StepBody(const JournalStep &step)
{
    // Fields: position, outcome, upload length, failure length, missing-pictures flag, encoded
    // folder title, files digest, and the report word only when there is one. ParseStep reads the
    // same order back, with 8 or 9 fields counting "step".
    return "step " + QByteArray::number(step.position) + ' ' + OutcomeName(step.outcome) + ' '
           + QByteArray::number(step.uploadBytes) + ' ' + QByteArray::number(step.failureBytes) + ' '
           + (step.missingPictures ? "1" : "0") + ' ' + Encoded(step.describedFolderTitle) + ' '
           + step.filesDigest + (step.report.isEmpty() ? QByteArray() : ' ' + step.report);
}

QByteArray OptionsBody(const RecordedOptions &options)
{
    // The options line holds the position it takes effect at and the options digest in full, 64
    // hex characters.
    return "options " + QByteArray::number(options.position) + ' ' + options.digest;
}

QByteArray WatermarkBody(const RecordedWatermark &watermark)
{
    // The settings line is percent-encoded, so it adds no spaces and the line still splits into
    // exactly four fields.
    return "watermark " + QByteArray::number(watermark.position) + ' '
           + Encoded(WatermarkSettingsLine(watermark.settings)) + ' ' + watermark.pictureDigest;
}

std::optional<qint64> Length(const QByteArray &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    // Refuses anything that isn't a whole number, and refuses negatives, so a length field always
    // holds a usable file size.
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

bool IsHex(const QByteArray &field, qsizetype size)
{
    // Lower case only, which matches what toHex produces; upper-case hex is refused.
    static const QByteArray hex = QByteArrayLiteral("0123456789abcdef");
    return field.size() == size && std::all_of(field.begin(), field.end(), [](char c) { return hex.contains(c); });
}

bool IsDigest(const QByteArray &field)
{
    // 32 hex characters are the 16 bytes kept by ShortHex.
    return IsHex(field, 32);
}

// What a step may do to the files: a written row adds to the upload file
// only, a failure line to the failure file only, a blank row to neither;
// the first position also writes the header. Upload lengths are whole
// UTF-16 characters.
bool StepAddsUp(const JournalStep &step, const JournalState &state)
{
    // The lengths the files had reached after the last step, or at the start if no step has been
    // read yet.
    const qint64 upload = state.UploadBytesSoFar();
    const qint64 failure = state.FailureBytesSoFar();
    // Lengths never shrink. Example: with 100 upload bytes and 40 failure bytes so far, a written
    // step at 160/40 passes, 161/40 fails for being odd, and 160/41 fails because a written row
    // must leave the failure file alone.
    if (step.uploadBytes % 2 != 0 || step.uploadBytes < upload || step.failureBytes < failure)
        return false;
    // Position 0 may also grow the upload file for a failed or blank step, because the header is
    // written along with it.
    const bool header = step.position == 0;
    switch (step.outcome) {
    case StepOutcome::Written:
        return step.uploadBytes > upload && step.failureBytes == failure;
    case StepOutcome::Failed:
        return step.failureBytes > failure && (header || step.uploadBytes == upload);
    case StepOutcome::Blank:
        return step.failureBytes == failure && (header || step.uploadBytes == upload);
    }
    return false;
}

// Also checks the step against the state read so far: it must be the next position, lie inside the
// entry list and grow the files as StepAddsUp allows.
std::optional<JournalStep> ParseStep(const QList<QByteArray> &fields, const JournalState &state)
{
    // A ninth field, the run report's word, follows in journals that keep one.
    if (fields.size() != 8 && fields.size() != 9)
        return std::nullopt;
    JournalStep step;
    bool ok = false;
    // toInt fails on text and on numbers out of int range; a negative number fails later because
    // it can't equal NextPosition.
    step.position = fields.at(1).toInt(&ok);
    const std::optional<StepOutcome> outcome = OutcomeNamed(fields.at(2));
    const std::optional<qint64> upload = Length(fields.at(3));
    const std::optional<qint64> failure = Length(fields.at(4));
    // Field 5 must be exactly "0" or "1", and field 7 must be a 32-character digest.
    if (!ok || !outcome || !upload || !failure || (fields.at(5) != "0" && fields.at(5) != "1")
        || !IsDigest(fields.at(7)))
        return std::nullopt;
    step.outcome = *outcome;
    step.uploadBytes = *upload;
    step.failureBytes = *failure;
    step.missingPictures = fields.at(5) == "1";
    step.describedFolderTitle = Decoded(fields.at(6));
    step.filesDigest = fields.at(7);
    // value() gives an empty array when there is no ninth field.
    step.report = fields.value(8);
    // A ninth field that is present but empty means the line had a trailing space, which StepBody
    // never writes.
    if (fields.size() == 9 && step.report.isEmpty())
        return std::nullopt;
    // Requiring the next position means the steps read in are numbered from 0 with no gaps.
    if (step.position != state.NextPosition() || step.position >= state.entries.size() || !StepAddsUp(step, state))
        return std::nullopt;
    return step;
}

// A watermark counts from the position the run is at.
std::optional<RecordedWatermark> ParseWatermark(const QList<QByteArray> &fields, const JournalState &state)
{
    // Four fields: "watermark", position, encoded settings and picture digest.
    if (fields.size() != 4 || !IsDigest(fields.at(3)))
        return std::nullopt;
    RecordedWatermark watermark;
    bool ok = false;
    watermark.position = fields.at(1).toInt(&ok);
    // RecordWatermark writes max(position, next position), and no step comes between that write
    // and the step at that position, so a reread line always carries the position the run is at.
    if (!ok || watermark.position != state.NextPosition())
        return std::nullopt;
    // The settings are taken as parsed; only the position and the picture digest are checked.
    watermark.settings = ParseWatermarkSettingsLine(Decoded(fields.at(2)));
    watermark.pictureDigest = fields.at(3);
    return watermark;
}

// Options count from the position the run is at, as a watermark does; their
// digest is ExportOptionsDigest's, SHA-256 whole.
std::optional<RecordedOptions> ParseOptions(const QList<QByteArray> &fields, const JournalState &state)
{
    // IsHex with 64 accepts only the full SHA-256 in hex, unlike the shortened 32-character line
    // and file digests.
    if (fields.size() != 3 || !IsHex(fields.at(2), 64))
        return std::nullopt;
    RecordedOptions options;
    bool ok = false;
    options.position = fields.at(1).toInt(&ok);
    if (!ok || options.position != state.NextPosition())
        return std::nullopt;
    options.digest = fields.at(2);
    return options;
}

// How many of the lines that name no files (a watermark's, the options')
// stand before the step at this position.
int LinesBeforeStep(const JournalState &state, int position)
{
    // A line with position p was written before the step at p, so the lines with position at most
    // this one stand above this step. Example: watermarks at 0 and 3 and options at 2, for the
    // step at position 2, give 2.
    const auto before = [position](const auto &recorded) {
        return int(std::count_if(recorded.cbegin(), recorded.cend(),
                                 [position](const auto &line) { return line.position <= position; }));
    };
    return before(state.watermarks) + before(state.optionChanges);
}

// "NAME VALUE" with the name expected.
std::optional<QByteArray> Field(const QByteArray &line, const char *name)
{
    // The trailing space in the prefix means "listing" doesn't match "list".
    const QByteArray prefix = QByteArray(name) + ' ';
    if (!line.startsWith(prefix))
        return std::nullopt;
    return line.mid(prefix.size());
}

QByteArray StartText(const JournalState &start)
{
    // Every line ends with '\n', entries included. ParseStart rebuilds these same bytes from the
    // lines it reads, so the start's digest matches.
    QByteArray text = kMagic + '\n';
    text += "list " + start.listDigest + '\n';
    text += "options " + start.optionsDigest + '\n';
    text += "start " + QByteArray::number(start.uploadBytes) + ' ' + QByteArray::number(start.failureBytes) + '\n';
    text += "entries " + QByteArray::number(start.entries.size()) + '\n';
    for (const QString &entry : start.entries)
        text += Encoded(entry) + '\n';
    return text;
}

// The start: the mark, the two digests, the lengths, the entries and the
// line "begun FILES LINE" whose line digest covers every line before it.
// Returns the index of the line after it.
std::optional<qsizetype> ParseStart(const QList<QByteArray> &lines, JournalState &state)
{
    // Six lines is the least a start can have: mark, list, options, start, entries and begun, with
    // no entries.
    if (lines.size() < 6 || lines.at(0) != kMagic)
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
    // qsizetype holds the whole toLongLong result here without narrowing.
    const qsizetype entries = count->toLongLong(&ok);
    if (both.size() != 2 || !upload || !failure || *upload % 2 != 0 || !ok || entries < 0
        || entries > lines.size() - 6)
        return std::nullopt;
    state.listDigest = *list;
    state.optionsDigest = *options;
    state.uploadBytes = *upload;
    state.failureBytes = *failure;
    // State is filled in before the begun line is checked; on failure the caller throws the whole
    // state away.
    for (qsizetype i = 0; i < entries; ++i)
        state.entries << Decoded(lines.at(5 + i));
    const QList<QByteArray> begun = lines.at(5 + entries).split(' ');
    if (begun.size() != 3 || begun.at(0) != "begun" || !IsDigest(begun.at(1)))
        return std::nullopt;
    // The digest is of the lines as they stand, the entries with them.
    QByteArray text;
    // Rejoins the lines with '\n'; this gives the same bytes StartText gives for these values.
    for (qsizetype i = 0; i < 5 + entries; ++i)
        text += lines.at(i) + '\n';
    // Like Begin, it chains from an empty digest, because the begun line has nothing before it in
    // the chain.
    if (LineDigest(QByteArray(), text + "begun " + begun.at(1)) != begun.at(2))
        return std::nullopt;
    state.startFilesDigest = begun.at(1);
    state.lastLineDigest = begun.at(2);
    // The index of the first line after begun, e.g. 8 for two entries.
    return 6 + entries;
}

// The lines, each within its bound; the last one without its line end was
// cut short by a kill and does not count.
std::optional<QList<QByteArray>> ReadLines(const QString &path, JournalProblem &problem)
{
    QFile file;
    // A missing journal is reported apart from one that can't be read, so the caller can tell "no
    // run to resume" from a damaged file.
    if (const std::optional<RefusedFile> refused = OpenRegularFile(file, path)) {
        problem = {refused->why == FileRefusal::Missing ? JournalProblem::Kind::Missing
                                                        : JournalProblem::Kind::Unreadable,
                   0, RefusedFileText(*refused), refused};
        return std::nullopt;
    }
    QList<QByteArray> lines;
    qint64 total = 0;
    // One buffer for every line: asking each read for as much as the longest
    // line may hold would cost a large allocation a line.
    QByteArray buffer(kMaxJournalLineBytes + 2, Qt::Uninitialized);
    while (!file.atEnd()) {
        // readLine stores at most size - 1 bytes plus a terminating zero, so a full line is at
        // most kMaxJournalLineBytes bytes plus its '\n'.
        const qint64 read = file.readLine(buffer.data(), buffer.size());
        if (read < 0) {
            problem = {JournalProblem::Kind::Unreadable, int(lines.size() + 1), file.errorString()};
            return std::nullopt;
        }
        // Copies only the bytes that were read; the buffer is reused for the next line.
        QByteArray line(buffer.constData(), read);
        total += line.size();
        // No line end means either the last line was cut short or the line filled the buffer.
        if (!line.endsWith('\n')) {
            // Only a short, unterminated last line is forgiven. Because AppendLine writes each
            // line in one write, a kill leaves at most this one partial line.
            if (file.atEnd() && line.size() <= kMaxJournalLineBytes)
                break;
            problem = {JournalProblem::Kind::Unreadable, int(lines.size() + 1),
                       QStringLiteral("longer than any line of a journal")};
            return std::nullopt;
        }
        // Counts bytes up to and including this line, so a journal is refused as soon as it passes
        // the limit.
        if (total > kMaxJournalBytes) {
            problem = {JournalProblem::Kind::Unreadable, 0, QStringLiteral("larger than any journal"),
                       RefusedFile{path, FileRefusal::TooLarge, kMaxJournalBytes}};
            return std::nullopt;
        }
        // Drops the '\n'; the lines passed on hold no line ends.
        line.chop(1);
        lines << line;
    }
    return lines;
}

} // namespace

QByteArray WatermarkPictureDigest(const QImage &picture)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The size is hashed first, so two pictures whose pixel bytes happen to match but whose sizes
    // differ still give different digests.
    hash.addData(QByteArray::number(picture.width()) + 'x' + QByteArray::number(picture.height()) + '\n');
    // Converting to one format makes the digest depend on the pixels, not on how the image happens
    // to be stored.
    const QImage canvas = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < canvas.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(canvas.constScanLine(y)), canvas.width() * 4));
    return ShortHex(hash.result());
}

QString ExportJournal::PathFor(const QString &uploadPath)
{
    // Example: "out.csv" gives "out.csv.journal".
    return uploadPath + QStringLiteral(".journal");
}

// Fails if a file is shorter than the start lengths, if the start can't be saved, or if appending
// or the first watermark line fails.
bool ExportJournal::Begin(const QString &path, const JournalState &start, const JournalFiles &files,
                          const std::optional<Watermark> &watermark)
{
    FileRange upload(files.uploadPath);
    FileRange failures(files.failurePath);
    const std::optional<QByteArray> filesDigest
        = NextFilesDigest(QByteArray(), upload, 0, start.uploadBytes, failures, 0, start.failureBytes);
    if (!filesDigest)
        return false;
    const QByteArray begun = "begun " + *filesDigest;
    const QByteArray lineDigest = LineDigest(QByteArray(), StartText(start) + begun);
    const QByteArray text = StartText(start) + begun + ' ' + lineDigest + '\n';
    // QSaveFile writes to a temporary file and swaps it in on commit, so the start block is never
    // left half written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    JournalState state = start;
    state.startFilesDigest = *filesDigest;
    state.lastLineDigest = lineDigest;
    // A new journal has no steps; otherwise NextPosition and the running lengths would be taken
    // from steps it doesn't hold.
    state.steps.clear();
    if (!Continue(path, state, files))
        return false;
    // A watermark in use is recorded at position 0, so a resumed run can compare it through
    // LastWatermark.
    return !watermark || RecordWatermark(0, *watermark);
}

bool ExportJournal::Continue(const QString &path, const JournalState &state, const JournalFiles &files)
{
    // Closes whatever journal was open and picks up the running values from the state, so appends
    // continue the chain where Read or Begin left it.
    QMutexLocker lock(&m_mutex);
    m_file.close();
    m_file.setFileName(path);
    m_files = files;
    m_uploadDone = state.UploadBytesSoFar();
    m_failureDone = state.FailureBytesSoFar();
    m_filesDigest = state.FilesDigestSoFar();
    m_lineDigest = state.lastLineDigest;
    m_nextPosition = state.NextPosition();
    m_watermarkSettings.reset();
    m_watermarkDigest.clear();
    // Clearing the cached picture forces the first RecordWatermark to hash its picture instead of
    // trusting a cache key.
    m_watermarkPicture = QImage();
    m_optionsDigest = state.LastOptionsDigest();
    if (const std::optional<RecordedWatermark> last = state.LastWatermark()) {
        m_watermarkSettings = last->settings;
        m_watermarkDigest = last->pictureDigest;
    }
    // Append adds lines after the existing ones; Unbuffered passes each write straight to the OS
    // instead of holding it in a Qt buffer.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool ExportJournal::IsOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen();
}

// With the mutex held: the line with its digest, in one write.
bool ExportJournal::AppendLine(const QByteArray &body)
{
    // The mutex must already be held by the caller; each record method locks it before calling
    // this.
    if (!m_file.isOpen())
        return false;
    const QByteArray digest = LineDigest(m_lineDigest, body);
    const QByteArray line = body + ' ' + digest + '\n';
    // The chain advances only after a complete write, so after a failed write the next line still
    // chains from the last one written.
    if (m_file.write(line) != line.size())
        return false;
    m_lineDigest = digest;
    return true;
}

bool ExportJournal::Record(JournalStep step)
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return false;
    FileRange upload(m_files.uploadPath);
    FileRange failures(m_files.failurePath);
    // Hashes only the bytes the files gained since the last step, chained onto the last files
    // digest. It fails if a length went down or a file is shorter than the step says.
    const std::optional<QByteArray> filesDigest = NextFilesDigest(
        m_filesDigest, upload, m_uploadDone, step.uploadBytes, failures, m_failureDone, step.failureBytes);
    if (!filesDigest)
        return false;
    // The caller's filesDigest is overwritten; the recorded one always comes from the files as
    // they stand.
    step.filesDigest = *filesDigest;
    if (!AppendLine(StepBody(step)))
        return false;
    m_filesDigest = *filesDigest;
    m_uploadDone = step.uploadBytes;
    m_failureDone = step.failureBytes;
    // The position after this step; watermark and options changes made later are recorded from
    // there on.
    m_nextPosition = step.position + 1;
    return true;
}

bool ExportJournal::RecordWatermark(int position, const Watermark &watermark)
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return false;
    // A copy of the same canvas is the same picture without a look at it.
    const bool samePicture = !m_watermarkPicture.isNull() && m_watermarkPicture.cacheKey() == watermark.picture.cacheKey();
    // When the picture's cache key matches the cached one, the stored digest is reused.
    const QByteArray digest = samePicture ? m_watermarkDigest : WatermarkPictureDigest(watermark.picture);
    // Nothing changed, so nothing is written; the picture is still kept so that its cache key can
    // be used next time.
    if (m_watermarkSettings == watermark.settings && digest == m_watermarkDigest) {
        m_watermarkPicture = watermark.picture;
        return true;
    }
    // The position being exported: a change comes into force there at the
    // earliest, whatever position the caller saw.
    const RecordedWatermark recorded{std::max(position, m_nextPosition), watermark.settings, digest};
    if (!AppendLine(WatermarkBody(recorded)))
        return false;
    m_watermarkSettings = watermark.settings;
    m_watermarkDigest = digest;
    m_watermarkPicture = watermark.picture;
    return true;
}

bool ExportJournal::RecordOptions(int position, const QByteArray &optionsDigest)
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return false;
    // An unchanged digest writes nothing, so repeated calls with the same options add no lines.
    if (optionsDigest == m_optionsDigest)
        return true;
    // Like a watermark, the change takes effect no earlier than the position being exported.
    const RecordedOptions recorded{std::max(position, m_nextPosition), optionsDigest};
    if (!AppendLine(OptionsBody(recorded)))
        return false;
    m_optionsDigest = optionsDigest;
    return true;
}

bool ExportJournal::Finish()
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return false;
    // Closing first lets remove delete the file; a journal removed this way leaves no run to
    // resume.
    m_file.close();
    return m_file.remove();
}

std::optional<JournalState> ExportJournal::Read(const QString &path, JournalProblem *problem)
{
    JournalProblem found;
    // Reports the problem only when the caller asked for it, and gives back an empty result.
    const auto fail = [&](JournalProblem why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const std::optional<QList<QByteArray>> lines = ReadLines(path, found);
    if (!lines)
        return fail(found);
    JournalState state;
    const std::optional<qsizetype> first = ParseStart(*lines, state);
    if (!first)
        return fail({JournalProblem::Kind::Damaged, 0, QStringLiteral("its start (the entry list) does not add up")});
    for (qsizetype i = *first; i < lines->size(); ++i) {
        const QByteArray &line = lines->at(i);
        // The line digest is the text after the last space; everything before it is the body that
        // was hashed.
        const qsizetype lastSpace = line.lastIndexOf(' ');
        // With no space, lastSpace is -1; the body is then empty and the check below rejects the
        // line.
        const QByteArray body = line.left(std::max<qsizetype>(lastSpace, 0));
        const QList<QByteArray> fields = body.split(' ');
        const JournalProblem damaged{JournalProblem::Kind::Damaged, int(i + 1), QString()};
        // Each line must chain from the digest of the line before; the first one after the start
        // chains from the begun line's digest.
        if (lastSpace < 0 || LineDigest(state.lastLineDigest, body) != line.mid(lastSpace + 1))
            return fail({damaged.kind, damaged.line, QStringLiteral("its digest does not add up")});
        // split always gives at least one field, so at(0) is there even for an empty body.
        if (fields.at(0) == "step") {
            const std::optional<JournalStep> step = ParseStep(fields, state);
            if (!step)
                return fail({damaged.kind, damaged.line, QStringLiteral("a step that does not follow the one before")});
            state.steps << *step;
        } else if (fields.at(0) == "watermark") {
            const std::optional<RecordedWatermark> watermark = ParseWatermark(fields, state);
            if (!watermark)
                return fail({damaged.kind, damaged.line, QStringLiteral("a watermark at another position")});
            state.watermarks << *watermark;
        } else if (fields.at(0) == "options") {
            const std::optional<RecordedOptions> options = ParseOptions(fields, state);
            if (!options)
                return fail({damaged.kind, damaged.line, QStringLiteral("options at another position")});
            state.optionChanges << *options;
        } else {
            return fail({damaged.kind, damaged.line, QStringLiteral("not a line of a journal")});
        }
        // Only a line that passed every check moves the chain on.
        state.lastLineDigest = line.mid(lastSpace + 1);
    }
    if (problem)
        *problem = JournalProblem{};
    return state;
}

std::optional<JournalProblem> ExportJournal::Verify(const JournalState &state, const JournalFiles &files)
{
    FileRange upload(files.uploadPath);
    FileRange failures(files.failurePath);
    // The start's line is the first after the entries.
    const int startLine = int(6 + state.entries.size());
    std::optional<QByteArray> digest
        = NextFilesDigest(QByteArray(), upload, 0, state.uploadBytes, failures, 0, state.failureBytes);
    if (digest != state.startFilesDigest)
        return JournalProblem{JournalProblem::Kind::FilesDiffer, startLine,
                              QStringLiteral("the files do not begin as the export began them")};
    qint64 uploadDone = state.uploadBytes;
    qint64 failureDone = state.failureBytes;
    for (qsizetype i = 0; i < state.steps.size(); ++i) {
        const JournalStep &step = state.steps.at(i);
        // Each step hashes only the bytes after the previous step's lengths, chaining as Record
        // did, so the first step whose bytes differ is the one reported.
        digest = NextFilesDigest(*digest, upload, uploadDone, step.uploadBytes, failures, failureDone,
                                 step.failureBytes);
        if (digest != step.filesDigest) {
            // Watermark and options lines stand between the steps; they name no files.
            const int line = int(startLine + i + 1) + LinesBeforeStep(state, step.position);
            return JournalProblem{JournalProblem::Kind::FilesDiffer, line,
                                  QStringLiteral("the upload or failure file does not hold what position %1 wrote")
                                      .arg(step.position + 1)};
        }
        uploadDone = step.uploadBytes;
        failureDone = step.failureBytes;
    }
    return std::nullopt;
}

QString JournalProblemText(const JournalProblem &problem)
{
    // A line of 0 means the problem belongs to the journal as a whole, such as a missing or
    // oversized file.
    const QString where = problem.line > 0 ? QStringLiteral("line %1").arg(problem.line) : QStringLiteral("the journal");
    return where + QStringLiteral(": ") + problem.detail;
}

QByteArray ExportOptionsDigest(const ExportOptions &options)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString &text) {
        // Encoding makes each value free of line ends, so each "\n" marks the end of exactly one
        // value and neighbouring values can't run together.
        hash.addData(Encoded(text));
        hash.addData(QByteArrayView("\n"));
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    add(options.outputPath);
    add(QString::number(int(options.layout)));
    // The flag, percent and decimals share one value; the '/' keeps "12" + "3" apart from "1" +
    // "23".
    add(flag(options.priceAdjust) + options.percentText + QLatin1Char('/') + options.decimalsText);
    add(flag(options.stockAdjust) + options.stockText);
    for (bool on : {options.onlyMarketPictures, options.watermark, options.useReplacements,
                    options.noDescriptionPictures, options.removeItemLinks, options.sellingPoints,
                    options.promoPrice, options.mainPicture600})
        add(flag(on));
    // Pointers let one loop read the four text fields without copying them.
    for (const QString *text : {&options.postageId, &options.location, &options.shopCategories, &options.ownShop})
        add(*text);
    if (options.useReplacements)
        add(ReplacementLine(options.replacements));
    // Only when on, so that the runs without it keep the digest they had.
    if (options.useReplacements && options.replaceTitles)
        add(QStringLiteral("replace titles"));
    if (options.usePriceRules)
        add(QStringLiteral("price rules\n") + PriceRulesText(options.priceRules));
    // The same for the ledger's choice: only when the run filters.
    if (options.only != OnlyItems::All)
        add(QStringLiteral("only %1").arg(int(options.only)));
    return hash.result().toHex();
}

std::optional<ResumeMismatch> ResumeMismatchOf(const JournalState &journal, const ExportOptions &options)
{
    // The options are compared first, so a run whose options and watermark both changed reports
    // Options.
    if (journal.LastOptionsDigest() != ExportOptionsDigest(options))
        return ResumeMismatch::Options;
    if (!options.watermark)
        return std::nullopt;
    const std::optional<RecordedWatermark> last = journal.LastWatermark();
    // No recorded watermark at all is a mismatch when the run uses one; the picture is hashed
    // afresh, since the cache key shortcut exists only inside ExportJournal.
    if (!last || last->settings != options.stamp.settings
        || last->pictureDigest != WatermarkPictureDigest(options.stamp.picture))
        return ResumeMismatch::Watermark;
    return std::nullopt;
}

} // namespace velmora
