#include "export/ExportJournal.h"
#include "export/UnfinishedExport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QByteArray Bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void Append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A run's two files and its journal in a folder of their own: the upload
// file with its mark, an empty failure file.
struct JournalRun
{
    JournalRun()
    {
        files = {dir.filePath(QStringLiteral("out.csv")), dir.filePath(QStringLiteral("failures.txt"))};
        path = ExportJournal::PathFor(files.uploadPath);
        Overwrite(files.uploadPath, QByteArray("\xFF\xFE", 2));
        Overwrite(files.failurePath, QByteArray());
    }

    JournalState Start() const
    {
        JournalState start;
        start.listDigest = "aa11";
        start.optionsDigest = "bb22";
        // Entries with spaces, both colons, a line break and nothing at all.
        start.entries = {QStringLiteral("网址ID:1：保温杯 500 ml"), QStringLiteral("网址ID:2：a\nb"), QString(),
                         QStringLiteral("网址ID:4：-")};
        start.uploadBytes = 2;
        return start;
    }

    // The files grow as the position's outcome says, then the step is recorded.
    bool Step(int position, StepOutcome outcome, const QString &title = QString())
    {
        if (outcome == StepOutcome::Written)
            Append(files.uploadPath, QByteArray("r\0o\0w\0\n\0", 8));
        if (outcome == StepOutcome::Failed)
            Append(files.failurePath, "http://item/" + QByteArray::number(position) + "\r\n");
        JournalStep step;
        step.position = position;
        step.outcome = outcome;
        step.uploadBytes = QFileInfo(files.uploadPath).size();
        step.failureBytes = QFileInfo(files.failurePath).size();
        step.missingPictures = position == 1;
        step.describedFolderTitle = title;
        return journal.Record(step);
    }

    QTemporaryDir dir;
    JournalFiles files;
    QString path;
    ExportJournal journal;
};

// The journal with one more line, chained to its last line's digest as the
// journal chains its own.
QByteArray Chained(const QByteArray &journal, const QByteArray &body)
{
    const QByteArray last = journal.left(journal.size() - 1).split('\n').last();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(last.mid(last.lastIndexOf(' ') + 1));
    hash.addData(QByteArrayView("\n"));
    hash.addData(body);
    return journal + body + ' ' + hash.result().left(16).toHex() + '\n';
}

Watermark Mark(const QString &text, QRgb colour = qRgb(30, 60, 120))
{
    Watermark watermark;
    watermark.settings.text = text;
    watermark.picture = QImage(10, 4, QImage::Format_RGB32);
    watermark.picture.fill(colour);
    return watermark;
}

} // namespace

TEST(ExportJournal, ReadsBackWhatWasRecordedAndGoesWhenFinished)
{
    JournalRun run;
    EXPECT_EQ(run.path, run.dir.filePath(QStringLiteral("out.csv.journal")));
    ASSERT_TRUE(run.journal.Begin(run.path, run.Start(), run.files, std::nullopt));
    ASSERT_TRUE(run.Step(0, StepOutcome::Written, QStringLiteral("保温杯 500")));
    ASSERT_TRUE(run.Step(1, StepOutcome::Failed));
    ASSERT_TRUE(run.Step(2, StepOutcome::Blank));

    const std::optional<JournalState> read = ExportJournal::Read(run.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->listDigest, "aa11");
    EXPECT_EQ(read->optionsDigest, "bb22");
    EXPECT_EQ(read->entries, run.Start().entries);
    ASSERT_EQ(read->steps.size(), 3);
    EXPECT_EQ(read->steps.at(0).describedFolderTitle, QStringLiteral("保温杯 500"));
    EXPECT_EQ(read->steps.at(1).outcome, StepOutcome::Failed);
    EXPECT_TRUE(read->steps.at(1).missingPictures);
    EXPECT_FALSE(read->steps.at(2).missingPictures);
    EXPECT_EQ(read->NextPosition(), 3);
    EXPECT_EQ(read->UploadBytesSoFar(), 10);
    EXPECT_EQ(read->FailureBytesSoFar(), QFileInfo(run.files.failurePath).size());
    EXPECT_FALSE(ExportJournal::Verify(*read, run.files));
    // What a kill left past the last lengths is not the journal's business.
    Append(run.files.uploadPath, QByteArray("h\0a\0", 4));
    EXPECT_FALSE(ExportJournal::Verify(*read, run.files));

    ASSERT_TRUE(run.journal.Finish());
    JournalProblem problem;
    EXPECT_FALSE(ExportJournal::Read(run.path, &problem));
    EXPECT_EQ(problem.kind, JournalProblem::Kind::Missing);
}

// A kill can cut the last line short; any other change of the journal is
// found, and named by its line.
TEST(ExportJournal, ALineCutShortIsDroppedAnyEditIsFoundByItsLine)
{
    JournalRun run;
    ASSERT_TRUE(run.journal.Begin(run.path, run.Start(), run.files, std::nullopt));
    ASSERT_TRUE(run.Step(0, StepOutcome::Written));
    ASSERT_TRUE(run.Step(1, StepOutcome::Written));
    const QByteArray whole = Bytes(run.path);
    const qsizetype lastStep = whole.lastIndexOf("step ");
    const QByteArray start = whole.left(whole.indexOf("step "));
    const QByteArray replaced = [&] {
        QByteArray other = whole;
        other.replace("%E4%BF%9D", "%E4%BF%9E"); // one entry's title, one character on
        return other;
    }();
    const QByteArray lengthInARow = [&] {
        QByteArray other = whole;
        other.replace(lastStep, 20, QByteArray("step 1 written 14 0 ")); // the second row's middle
        return other;
    }();

    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<int> next;    // nothing: refused
        int line = 0;                // the line named
        JournalProblem::Kind kind = JournalProblem::Kind::Damaged;
    } cases[] = {
        {"a step cut short", whole + "step 2 written 18", 2},
        {"only the start", start, 0},
        {"the start cut short", start.left(start.size() - 3), std::nullopt, 0},
        {"another mark", "velmora export journal 1" + whole.mid(whole.indexOf('\n')), std::nullopt, 0},
        {"an entry swapped for another item", replaced, std::nullopt, 0},
        {"a length that falls inside a row", lengthInARow, std::nullopt, 12},
        {"a step copied once more", whole + whole.mid(lastStep), std::nullopt, 13},
        {"a line that is none of ours", whole + "stop 2 here 0123456789abcdef0123456789abcdef\n", std::nullopt, 13},
    };
    for (const auto &c : cases) {
        Overwrite(run.path, c.bytes);
        JournalProblem problem;
        const std::optional<JournalState> read = ExportJournal::Read(run.path, &problem);
        if (c.next) {
            ASSERT_TRUE(read) << c.what << ": " << JournalProblemText(problem).toStdString();
            EXPECT_EQ(read->NextPosition(), *c.next) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(problem.kind, c.kind) << c.what;
            EXPECT_EQ(problem.line, c.line) << c.what << ": " << JournalProblemText(problem).toStdString();
        }
    }
}

// Lines whose digests add up but which say what no run does: a written row
// that adds no bytes, half a UTF-16 character, a failure line in the upload
// file.
TEST(ExportJournal, StepsThatDoNotAddUpAreRefused)
{
    const struct {
        const char *what;
        std::function<void(JournalStep &)> change;
    } cases[] = {
        {"a row written without a byte", [](JournalStep &s) { s.uploadBytes -= 8; }},
        {"an odd length", [](JournalStep &s) { s.uploadBytes -= 1; }},
        {"a failure that wrote a row", [](JournalStep &s) { s.outcome = StepOutcome::Failed; }},
        {"a blank that wrote a row", [](JournalStep &s) { s.outcome = StepOutcome::Blank; }},
    };
    for (const auto &c : cases) {
        JournalRun run;
        ASSERT_TRUE(run.journal.Begin(run.path, run.Start(), run.files, std::nullopt));
        ASSERT_TRUE(run.Step(0, StepOutcome::Written));
        Append(run.files.uploadPath, QByteArray("r\0o\0w\0\n\0", 8));
        JournalStep step;
        step.position = 1;
        step.outcome = StepOutcome::Written;
        step.uploadBytes = QFileInfo(run.files.uploadPath).size();
        c.change(step);
        ASSERT_TRUE(run.journal.Record(step)) << c.what;
        JournalProblem problem;
        EXPECT_FALSE(ExportJournal::Read(run.path, &problem)) << c.what;
        EXPECT_EQ(problem.line, 12) << c.what;
    }
}

// The files must hold, up to the journal's lengths, the bytes it digested.
TEST(ExportJournal, FilesThatChangedUnderTheJournalAreNamedByTheirStep)
{
    const struct {
        const char *what;
        std::function<void(const JournalFiles &)> change;
        int line;
    } cases[] = {
        {"a byte of the second row", [](const JournalFiles &f) {
             QByteArray bytes = Bytes(f.uploadPath);
             bytes[12] = 'X';
             Overwrite(f.uploadPath, bytes);
         }, 12},
        {"two rows merged", [](const JournalFiles &f) {
             QByteArray bytes = Bytes(f.uploadPath);
             bytes.remove(8, 2);
             Overwrite(f.uploadPath, bytes + QByteArray("\0\0", 2));
         }, 11},
        {"the mark", [](const JournalFiles &f) {
             QByteArray bytes = Bytes(f.uploadPath);
             bytes[0] = 'x';
             Overwrite(f.uploadPath, bytes);
         }, 10},
        {"a failure line", [](const JournalFiles &f) { Overwrite(f.failurePath, "http://other/2\r\n"); }, 13},
        {"an upload file cut short", [](const JournalFiles &f) { Overwrite(f.uploadPath, Bytes(f.uploadPath).left(12)); }, 12},
    };
    for (const auto &c : cases) {
        JournalRun run;
        ASSERT_TRUE(run.journal.Begin(run.path, run.Start(), run.files, std::nullopt));
        ASSERT_TRUE(run.Step(0, StepOutcome::Written));
        ASSERT_TRUE(run.Step(1, StepOutcome::Written));
        ASSERT_TRUE(run.Step(2, StepOutcome::Failed));
        const std::optional<JournalState> read = ExportJournal::Read(run.path);
        ASSERT_TRUE(read) << c.what;
        ASSERT_FALSE(ExportJournal::Verify(*read, run.files)) << c.what;
        c.change(run.files);
        const std::optional<JournalProblem> problem = ExportJournal::Verify(*read, run.files);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->kind, JournalProblem::Kind::FilesDiffer) << c.what;
        EXPECT_EQ(problem->line, c.line) << c.what;
    }
}

// The watermark is a line of its own whenever it changes; a resume compares
// the options and the watermark last recorded.
TEST(ExportJournal, WatermarkChangesAreRecordedAndTheLastOneCountsOnResume)
{
    JournalRun run;
    ExportOptions options;
    options.watermark = true;
    options.stamp = Mark(QStringLiteral("店A"));
    JournalState start = run.Start();
    start.optionsDigest = ExportOptionsDigest(options);
    ASSERT_TRUE(run.journal.Begin(run.path, start, run.files, options.stamp));
    ASSERT_TRUE(run.Step(0, StepOutcome::Written));
    ASSERT_TRUE(run.journal.RecordWatermark(1, options.stamp)); // the same: no line
    const Watermark changed = Mark(QStringLiteral("店B"));
    ASSERT_TRUE(run.journal.RecordWatermark(0, changed)); // seen late: counts from position 1
    ASSERT_TRUE(run.Step(1, StepOutcome::Written));
    EXPECT_EQ(Bytes(run.path).count("\nwatermark "), 2);

    const std::optional<JournalState> read = ExportJournal::Read(run.path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->watermarks.size(), 2);
    EXPECT_EQ(read->watermarks.at(0).position, 0);
    EXPECT_EQ(read->watermarks.at(1).position, 1);
    EXPECT_EQ(read->LastWatermark()->settings, changed.settings);
    EXPECT_FALSE(ExportJournal::Verify(*read, run.files));

    // Continued, the journal knows what it recorded last.
    ExportJournal again;
    ASSERT_TRUE(again.Continue(run.path, *read, run.files));
    ASSERT_TRUE(again.RecordWatermark(2, changed));
    EXPECT_EQ(Bytes(run.path).count("\nwatermark "), 2);

    ExportOptions resumed = options;
    EXPECT_EQ(ResumeMismatchOf(*read, resumed), ResumeMismatch::Watermark); // the first one
    resumed.stamp = changed;
    EXPECT_EQ(ResumeMismatchOf(*read, resumed), std::nullopt);
    resumed.stamp = Mark(QStringLiteral("店B"), qRgb(1, 2, 3)); // same values, other picture
    EXPECT_EQ(ResumeMismatchOf(*read, resumed), ResumeMismatch::Watermark);
    resumed.stamp = changed;
    resumed.stockAdjust = true;
    EXPECT_EQ(ResumeMismatchOf(*read, resumed), ResumeMismatch::Options);
}

// The replacement window stays open during a run: the options are a line of
// their own whenever they change, and a resume compares the last ones. A
// journal without such lines compares the options it began with.
TEST(ExportJournal, OptionChangesAreRecordedAndTheLastOnesCountOnResume)
{
    ExportOptions first;
    first.useReplacements = true;
    first.replacements.find[0] = QStringLiteral("保温杯");
    first.replacements.replace[0] = QStringLiteral("水杯");
    ExportOptions titles = first;
    titles.replaceTitles = true;
    ExportOptions pairs = titles;
    pairs.replacements.replace[0] = QStringLiteral("水壶");

    const struct {
        const char *what;
        QList<ExportOptions> changes; // from position 1 on, one a position
        ExportOptions resumed;
        std::optional<ResumeMismatch> mismatch;
    } cases[] = {
        {"no change: the options begun with", {}, first, std::nullopt},
        {"no change, resumed with titles", {}, titles, ResumeMismatch::Options},
        {"titles from position 1", {titles}, titles, std::nullopt},
        {"titles from position 1, resumed without", {titles}, first, ResumeMismatch::Options},
        {"titles, then other pairs", {titles, pairs}, pairs, std::nullopt},
        {"titles, then other pairs, resumed with the pairs before", {titles, pairs}, titles, ResumeMismatch::Options},
        {"changed and changed back", {titles, first}, first, std::nullopt},
    };
    for (const auto &c : cases) {
        JournalRun run;
        JournalState start = run.Start();
        start.optionsDigest = ExportOptionsDigest(first);
        ASSERT_TRUE(run.journal.Begin(run.path, start, run.files, std::nullopt)) << c.what;
        ASSERT_TRUE(run.journal.RecordOptions(0, ExportOptionsDigest(first))) << c.what; // the same: no line
        ASSERT_TRUE(run.Step(0, StepOutcome::Written)) << c.what;
        for (qsizetype i = 0; i < c.changes.size(); ++i) {
            // Seen late, a change counts from the position being exported.
            ASSERT_TRUE(run.journal.RecordOptions(int(i), ExportOptionsDigest(c.changes.at(i)))) << c.what;
            ASSERT_TRUE(run.journal.RecordOptions(int(i + 1), ExportOptionsDigest(c.changes.at(i)))) << c.what;
            ASSERT_TRUE(run.Step(int(i + 1), StepOutcome::Written)) << c.what;
        }
        EXPECT_EQ(Bytes(run.path).count("\noptions "), c.changes.size() + 1) << c.what; // the start's too

        const std::optional<JournalState> read = ExportJournal::Read(run.path);
        ASSERT_TRUE(read) << c.what;
        ASSERT_EQ(read->optionChanges.size(), c.changes.size()) << c.what;
        for (qsizetype i = 0; i < c.changes.size(); ++i) {
            EXPECT_EQ(read->optionChanges.at(i).position, i + 1) << c.what;
            EXPECT_EQ(read->optionChanges.at(i).digest, ExportOptionsDigest(c.changes.at(i))) << c.what;
        }
        EXPECT_EQ(read->optionsDigest, ExportOptionsDigest(first)) << c.what;
        EXPECT_FALSE(ExportJournal::Verify(*read, run.files)) << c.what;
        EXPECT_EQ(ResumeMismatchOf(*read, c.resumed), c.mismatch) << c.what;

        // Continued, the journal knows the options it recorded last.
        ExportJournal again;
        ASSERT_TRUE(again.Continue(run.path, *read, run.files)) << c.what;
        const QByteArray before = Bytes(run.path);
        ASSERT_TRUE(again.RecordOptions(read->NextPosition(), read->LastOptionsDigest())) << c.what;
        EXPECT_EQ(Bytes(run.path), before) << c.what;
    }
}

// Options lines stand between the steps: a file that changed under the
// journal is still named by its step's line, and an options line that is
// not at the position being exported is refused.
TEST(ExportJournal, OptionsLinesKeepTheLinesNamedAndFollowThePositions)
{
    ExportOptions first;
    ExportOptions titles;
    titles.useReplacements = true;
    titles.replaceTitles = true;
    JournalRun run;
    JournalState start = run.Start();
    start.optionsDigest = ExportOptionsDigest(first);
    ASSERT_TRUE(run.journal.Begin(run.path, start, run.files, std::nullopt));
    ASSERT_TRUE(run.Step(0, StepOutcome::Written));
    ASSERT_TRUE(run.journal.RecordOptions(1, ExportOptionsDigest(titles)));
    ASSERT_TRUE(run.Step(1, StepOutcome::Written));
    ASSERT_TRUE(run.journal.RecordOptions(2, ExportOptionsDigest(first)));
    ASSERT_TRUE(run.Step(2, StepOutcome::Written));
    const QByteArray whole = Bytes(run.path);

    // Line 10 is the start's; 11 step 0, 12 options, 13 step 1, 14 options, 15 step 2.
    const std::optional<JournalState> read = ExportJournal::Read(run.path);
    ASSERT_TRUE(read);
    QByteArray upload = Bytes(run.files.uploadPath);
    upload[12] = 'X'; // the second row
    Overwrite(run.files.uploadPath, upload);
    const std::optional<JournalProblem> changed = ExportJournal::Verify(*read, run.files);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, JournalProblem::Kind::FilesDiffer);
    EXPECT_EQ(changed->line, 13);

    const QByteArray titlesDigest = ExportOptionsDigest(titles);
    const struct {
        const char *what;
        QByteArray bytes;
        int line; // 0: read whole
    } cases[] = {
        {"options at the next position", Chained(whole, "options 3 " + titlesDigest), 0},
        {"an options line cut short", Chained(whole, "options 3 " + titlesDigest).chopped(9), 0},
        {"options at a position done", Chained(whole, "options 2 " + titlesDigest), 16},
        {"options ahead of the run", Chained(whole, "options 4 " + titlesDigest), 16},
        {"half a digest of the options", Chained(whole, "options 3 " + titlesDigest.left(32)), 16},
        {"a line digest that does not follow", whole + "options 3 " + titlesDigest + " 0123456789abcdef0123456789abcdef\n", 16},
    };
    for (const auto &c : cases) {
        Overwrite(run.path, c.bytes);
        JournalProblem problem;
        const std::optional<JournalState> again = ExportJournal::Read(run.path, &problem);
        if (c.line == 0) {
            ASSERT_TRUE(again) << c.what << ": " << JournalProblemText(problem).toStdString();
            const bool whole = c.bytes.endsWith('\n');
            EXPECT_EQ(again->optionChanges.size(), whole ? 3 : 2) << c.what;
            EXPECT_EQ(again->LastOptionsDigest(), whole ? titlesDigest : ExportOptionsDigest(first)) << c.what;
        } else {
            EXPECT_FALSE(again) << c.what;
            EXPECT_EQ(problem.kind, JournalProblem::Kind::Damaged) << c.what;
            EXPECT_EQ(problem.line, c.line) << c.what << ": " << JournalProblemText(problem).toStdString();
        }
    }
}

// Files the program did not make are opened only when they are regular
// files, and read within a journal's bounds.
TEST(ExportJournal, AJournalThatIsNoRegularFileOrTooLongIsRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.journal"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.journal"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString longLine = dir.filePath(QStringLiteral("long.journal"));
    Overwrite(longLine, "velmora export journal 2\n" + QByteArray(kMaxJournalLineBytes + 10, 'x') + "\n");
    for (const QString &path : {fifo, zero, longLine}) {
        JournalProblem problem;
        EXPECT_FALSE(ExportJournal::Read(path, &problem)) << path.toStdString();
        EXPECT_EQ(problem.kind, JournalProblem::Kind::Unreadable) << path.toStdString();
    }
}

// Every option that shapes the files changes the digest; the same options
// give the same digest.
TEST(ExportJournal, TheOptionsDigestFollowsEveryOptionThatShapesTheFiles)
{
    const ExportOptions base;
    const QByteArray digest = ExportOptionsDigest(base);
    EXPECT_EQ(ExportOptionsDigest(ExportOptions()), digest);
    const struct {
        const char *what;
        std::function<void(ExportOptions &)> change;
    } changes[] = {
        {"output", [](ExportOptions &o) { o.outputPath = QStringLiteral("/x/b.csv"); }},
        {"layout", [](ExportOptions &o) { o.layout = UploadLayout::Auction; }},
        {"percent", [](ExportOptions &o) { o.percentText = QStringLiteral("90"); }},
        {"stock", [](ExportOptions &o) { o.stockAdjust = true; }},
        {"main 600", [](ExportOptions &o) { o.mainPicture600 = true; }},
        {"own shop", [](ExportOptions &o) { o.ownShop = QStringLiteral("http://shop"); }},
        {"replacements in use", [](ExportOptions &o) {
             o.useReplacements = true;
             o.replacements.find[0] = QStringLiteral("a");
         }},
        {"watermark", [](ExportOptions &o) { o.watermark = true; }},
    };
    for (const auto &c : changes) {
        ExportOptions changed;
        c.change(changed);
        EXPECT_NE(ExportOptionsDigest(changed), digest) << c.what;
    }
    // Pairs that the run does not use do not count, nor the watermark's
    // values, which the journal records in lines of their own.
    ExportOptions unused;
    unused.replacements.find[0] = QStringLiteral("a");
    EXPECT_EQ(ExportOptionsDigest(unused), digest);
    ExportOptions stamped;
    stamped.watermark = true;
    ExportOptions otherMark = stamped;
    otherMark.stamp = Mark(QStringLiteral("x"));
    EXPECT_EQ(ExportOptionsDigest(otherMark), ExportOptionsDigest(stamped));
}

// The price rules' table is part of the options a resume compares; with the
// rules off the table counts for nothing, so the digest stays what it was.
TEST(ExportJournal, PriceRulesArePartOfTheOptionsDigest)
{
    const PriceRules rules = *ParsePriceRules(u"0,50,150,5,.9\nmin,9.9").rules;
    const PriceRules other = *ParsePriceRules(u"0,50,150,5,.99\nmin,9.9").rules;
    ExportOptions plain;
    ExportOptions off = plain;
    off.priceRules = rules;
    ExportOptions on = off;
    on.usePriceRules = true;
    ExportOptions onOther = on;
    onOther.priceRules = other;
    EXPECT_EQ(ExportOptionsDigest(off), ExportOptionsDigest(plain));
    EXPECT_NE(ExportOptionsDigest(on), ExportOptionsDigest(plain));
    EXPECT_NE(ExportOptionsDigest(onOther), ExportOptionsDigest(on));

    JournalRun run;
    JournalState start = run.Start();
    start.optionsDigest = ExportOptionsDigest(on);
    ASSERT_TRUE(run.journal.Begin(run.path, start, run.files, std::nullopt));
    ASSERT_TRUE(run.Step(0, StepOutcome::Written));
    const std::optional<JournalState> read = ExportJournal::Read(run.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(ResumeMismatchOf(*read, on), std::nullopt);
    EXPECT_EQ(ResumeMismatchOf(*read, onOther), ResumeMismatch::Options);
    EXPECT_EQ(ResumeMismatchOf(*read, off), ResumeMismatch::Options);
}

// "使用价格规则" is kept in the note of an unfinished export with the other
// switches, so that the window continues the run with the rules it had.
TEST(ExportJournal, TheUnfinishedExportNoteKeepsThePriceRulesSwitch)
{
    QTemporaryDir appFolder;
    for (const bool on : {true, false}) {
        ExportOptions options;
        options.outputPath = appFolder.filePath(QStringLiteral("goods.csv"));
        options.usePriceRules = on;
        ASSERT_TRUE(RememberUnfinishedExport(appFolder.path(), options));
        const std::optional<ExportOptions> kept = UnfinishedExportOptions(appFolder.path());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->usePriceRules, on);
        EXPECT_FALSE(kept->priceAdjust);
    }
}
