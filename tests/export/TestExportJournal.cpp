#include "export/ExportJournal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

JournalState Start()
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

JournalStep Step(int position, StepOutcome outcome, qint64 upload, qint64 failure, const QString &title = QString())
{
    JournalStep step;
    step.position = position;
    step.outcome = outcome;
    step.uploadBytes = upload;
    step.failureBytes = failure;
    step.missingPictures = position == 1;
    step.describedFolderTitle = title;
    return step;
}

QByteArray Bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ExportJournal, ReadsBackWhatWasRecordedAndGoesWhenFinished)
{
    QTemporaryDir dir;
    const QString path = ExportJournal::PathFor(dir.filePath(QStringLiteral("out.csv")));
    EXPECT_EQ(path, dir.filePath(QStringLiteral("out.csv.journal")));
    ExportJournal journal;
    ASSERT_TRUE(journal.Begin(path, Start()));
    ASSERT_TRUE(journal.Record(Step(0, StepOutcome::Written, 900, 0, QStringLiteral("保温杯 500"))));
    ASSERT_TRUE(journal.Record(Step(1, StepOutcome::Failed, 900, 40)));
    ASSERT_TRUE(journal.Record(Step(2, StepOutcome::Blank, 900, 40)));

    const std::optional<JournalState> read = ExportJournal::Read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->listDigest, "aa11");
    EXPECT_EQ(read->optionsDigest, "bb22");
    EXPECT_EQ(read->entries, Start().entries);
    ASSERT_EQ(read->steps.size(), 3);
    EXPECT_EQ(read->steps.at(0).describedFolderTitle, QStringLiteral("保温杯 500"));
    EXPECT_EQ(read->steps.at(1).outcome, StepOutcome::Failed);
    EXPECT_TRUE(read->steps.at(1).missingPictures);
    EXPECT_FALSE(read->steps.at(2).missingPictures);
    EXPECT_EQ(read->NextPosition(), 3);
    EXPECT_EQ(read->UploadBytesSoFar(), 900);
    EXPECT_EQ(read->FailureBytesSoFar(), 40);

    ASSERT_TRUE(journal.Finish());
    ExportJournal::ReadProblem problem = ExportJournal::ReadProblem::None;
    EXPECT_FALSE(ExportJournal::Read(path, &problem));
    EXPECT_EQ(problem, ExportJournal::ReadProblem::Missing);
}

// A kill can cut the last line short; any other fault makes the journal one
// not to resume from.
TEST(ExportJournal, ALineCutShortAtTheEndIsDroppedOtherFaultsAreDamage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv.journal"));
    ExportJournal journal;
    ASSERT_TRUE(journal.Begin(path, Start()));
    ASSERT_TRUE(journal.Record(Step(0, StepOutcome::Written, 900, 0)));
    const QByteArray whole = Bytes(path);
    const QByteArray start = whole.left(whole.indexOf("step "));

    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<int> next; // nothing: damaged
    } cases[] = {
        {"a step cut short", whole + "step 1 written 18", 1},
        {"only the start", start, 0},
        {"the start cut short", start.left(start.size() - 3), std::nullopt},
        {"another mark", "velmora export journal 9" + start.mid(start.indexOf('\n')), std::nullopt},
        {"a position skipped", whole + "step 2 written 1000 0 0 -\n", std::nullopt},
        {"a position past the list", start + "step 0 blank 2 0 0 -\n" + "step 1 blank 2 0 0 -\n"
                                         + "step 2 blank 2 0 0 -\n" + "step 3 blank 2 0 0 -\n"
                                         + "step 4 blank 2 0 0 -\n", std::nullopt},
        {"a file that shrinks", whole + "step 1 written 800 0 0 -\n", std::nullopt},
        {"an unknown outcome", whole + "step 1 lost 900 0 0 -\n", std::nullopt},
        {"a missing field", whole + "step 1 written 900 0 -\n", std::nullopt},
        {"fewer entries than counted", start.left(start.indexOf("entries ")) + "entries 9\nx\n", std::nullopt},
    };
    for (const auto &c : cases) {
        Overwrite(path, c.bytes);
        ExportJournal::ReadProblem problem = ExportJournal::ReadProblem::None;
        const std::optional<JournalState> read = ExportJournal::Read(path, &problem);
        if (c.next) {
            ASSERT_TRUE(read) << c.what;
            EXPECT_EQ(read->NextPosition(), *c.next) << c.what;
            EXPECT_EQ(problem, ExportJournal::ReadProblem::None) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(problem, ExportJournal::ReadProblem::Damaged) << c.what;
        }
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
    // Pairs that the run does not use do not count.
    ExportOptions unused;
    unused.replacements.find[0] = QStringLiteral("a");
    EXPECT_EQ(ExportOptionsDigest(unused), digest);
}
