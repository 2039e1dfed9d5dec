// velmora-cli given what a hostile user would give it: list files of
// garbage, one enormous line or a million lines, UTF-16 without its mark,
// folders where files belong, upload paths that cannot be made, answers that
// redirect forever, swell to 200 MB or trickle in a byte at a time, and
// settings files with values that are not values. Each case ends with its
// exit code and a message that says what went wrong, within the configured
// limits and some slack, and writes nothing outside the folders named.
#include "CliRun.h"
#include "Confinement.h"
#include "MarketSimSuite.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

namespace {

// The limits of every case's velmora.ini: short enough that a case takes
// seconds.
constexpr int kShortWaitMs = 1000;
constexpr int kLongWaitMs = 1500;
constexpr qint64 kMaxBodyBytes = 1024 * 1024;
// What start-up, a sanitized build and a busy machine may add to a case.
constexpr int kSlackMs = 20000;
// A failed request is asked a second time, under the same limit.
constexpr int kTwoAttempts = 2 * kLongWaitMs;

const char *const kSearchItem = "890000000001";

// The folders of one case: the app folder, the inputs, the folder the
// upload file is named in, and the working, home and temporary folders the
// program is started with, which must stay empty.
struct Sandbox
{
    QTemporaryDir root;
    MarketSim *sim = nullptr;

    QString Path(const QString &relative) const { return QDir(root.path()).filePath(relative); }
    QString Item(const char *number) const
    {
        return sim->Host(2) + QStringLiteral("/item.htm?id=") + QLatin1String(number);
    }
    void Write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
};

struct Case
{
    const char *name;
    // Writes the inputs and adds marketsim's faults.
    std::function<void(Sandbox &)> prepare;
    // The command line after "--app-folder APP".
    std::function<QStringList(const Sandbox &)> args;
    int exitCode;
    const char *said; // in what the program printed (either stream)
    int limitMs;      // what the configured limits allow the faults to cost
    // Where new files may appear besides the app folder ("out" and below).
    bool writesOutput = false;
    // Changes to the app folder's velmora.ini.
    std::function<void(QByteArray &)> editIni = nullptr;
};

QByteArray Utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

QByteArray ListLine(const Sandbox &box)
{
    return box.Item(kSearchItem).toLatin1() + "\r\n";
}

QStringList Export(const QString &list, const QString &csv)
{
    return {QStringLiteral("export"), QStringLiteral("--list"), list, QStringLiteral("--csv"), csv};
}

// An export of in/list.txt into out/u.csv.
QStringList ExportList(const Sandbox &box)
{
    return Export(box.Path(QStringLiteral("in/list.txt")), box.Path(QStringLiteral("out/u.csv")));
}

void WriteList(Sandbox &box)
{
    box.Write(QStringLiteral("in/list.txt"), ListLine(box));
}

MarketSim::Fault FaultOn(const char *kind, const char *host, const QString &path = QString())
{
    MarketSim::Fault fault;
    fault.kind = QLatin1String(kind);
    fault.host = QLatin1String(host);
    fault.path = path;
    return fault;
}

const QByteArray kNoUsableAddresses = QStringLiteral("文件中没有可导入的商品网址").toUtf8();
const QByteArray kCannotCreate = QStringLiteral("无法创建文件").toUtf8();
const QByteArray kNoAnswer = "no answer from";

const Case kCases[] = {
    // List files.
    {"a list of binary garbage",
     [](Sandbox &box) {
         QRandomGenerator random(20261213);
         QByteArray bytes(64 * 1024, '\0');
         random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
         box.Write(QStringLiteral("in/list.txt"), bytes);
     },
     ExportList, 1, kNoUsableAddresses.constData(), 0},
    {"a list of one 50 MB line",
     [](Sandbox &box) {
         box.Write(QStringLiteral("in/list.txt"),
                   box.Item(kSearchItem).toLatin1() + QByteArray(50 * 1024 * 1024, '7') + "\r\n");
     },
     ExportList, 1, kNoUsableAddresses.constData(), 0},
    {"a list of a million lines",
     [](Sandbox &box) {
         QByteArray bytes = QByteArray("no address here\r\n").repeated(1000000);
         box.Write(QStringLiteral("in/list.txt"), bytes + ListLine(box));
     },
     ExportList, 0, "下载完成。", 0, true},
    {"a UTF-16 list without its mark",
     [](Sandbox &box) { box.Write(QStringLiteral("in/list.txt"), Utf16(QString::fromLatin1(ListLine(box)), false)); },
     ExportList, 1, kNoUsableAddresses.constData(), 0},
    {"a big-endian UTF-16 list with its mark",
     [](Sandbox &box) {
         box.Write(QStringLiteral("in/list.txt"), "\xFE\xFF" + Utf16(QString::fromLatin1(ListLine(box)), true));
     },
     ExportList, 0, "下载完成。", 0, true},
    {"a folder given as the list",
     [](Sandbox &box) { QDir().mkpath(box.Path(QStringLiteral("in/list.txt"))); },
     ExportList, 1, "is a folder, not a list file", 0},
    {"a list that is not there", [](Sandbox &) {}, ExportList, 1, "no such file", 0},

    // Upload paths and download targets.
    {"a folder given as the upload file",
     [](Sandbox &box) {
         WriteList(box);
         QDir().mkpath(box.Path(QStringLiteral("out/u.csv")));
     },
     ExportList, 1, kCannotCreate.constData(), 0},
    {"an upload file in folders that are not there yet", WriteList,
     [](const Sandbox &box) {
         return Export(box.Path(QStringLiteral("in/list.txt")), box.Path(QStringLiteral("out/new/newer/u.csv")));
     },
     0, "下载完成。", 0, true},
    {"an upload file where nothing can be written", WriteList,
     [](const Sandbox &box) {
         return Export(box.Path(QStringLiteral("in/list.txt")), QStringLiteral("/proc/velmora/u.csv"));
     },
     1, kCannotCreate.constData(), 0},
    {"a file standing where the upload file's folder must be",
     [](Sandbox &box) {
         WriteList(box);
         box.Write(QStringLiteral("out/plain"), "a file");
     },
     [](const Sandbox &box) {
         return Export(box.Path(QStringLiteral("in/list.txt")), box.Path(QStringLiteral("out/plain/u.csv")));
     },
     1, kCannotCreate.constData(), 0},
    {"a download into a folder",
     [](Sandbox &box) { QDir().mkpath(box.Path(QStringLiteral("out/picture.JPG"))); },
     [](const Sandbox &box) {
         return QStringList{QStringLiteral("download"), box.sim->Host(5) + QStringLiteral("/img/i514003827730_1.jpg"),
                            box.Path(QStringLiteral("out/picture.JPG"))};
     },
     1, "was saved to", 0},

    // Answers.
    {"a page that redirects forever",
     [](Sandbox &box) {
         MarketSim::Fault loop = FaultOn("redirect", "127.0.0.2", QStringLiteral("^/loop"));
         loop.to = box.sim->Host(2) + QStringLiteral("/loop");
         box.sim->AddFault(loop);
     },
     [](const Sandbox &box) { return QStringList{QStringLiteral("fetch"), box.sim->Host(2) + QStringLiteral("/loop")}; },
     1, kNoAnswer.constData(), kTwoAttempts},
    // Without the open platform the export goes by the item pages.
    {"an export whose open platform redirects forever",
     [](Sandbox &box) {
         WriteList(box);
         MarketSim::Fault loop = FaultOn("redirect", "127.0.0.8");
         loop.to = box.sim->Host(8) + QStringLiteral("/router/rest");
         box.sim->AddFault(loop);
     },
     ExportList, 0, "下载完成。", 0, true},
    {"a 200 MB page",
     [](Sandbox &box) {
         MarketSim::Fault big = FaultOn("big", "127.0.0.2", QStringLiteral("^/big"));
         big.bytes = 200LL * 1024 * 1024;
         box.sim->AddFault(big);
     },
     [](const Sandbox &box) { return QStringList{QStringLiteral("fetch"), box.sim->Host(2) + QStringLiteral("/big")}; },
     1, kNoAnswer.constData(), kTwoAttempts},
    {"a 200 MB picture",
     [](Sandbox &box) {
         MarketSim::Fault big = FaultOn("big", "127.0.0.5");
         big.bytes = 200LL * 1024 * 1024;
         box.sim->AddFault(big);
     },
     [](const Sandbox &box) {
         return QStringList{QStringLiteral("download"), box.sim->Host(5) + QStringLiteral("/img/i514003827730_1.jpg"),
                            box.Path(QStringLiteral("out/picture.JPG"))};
     },
     1, "was saved to", kTwoAttempts},
    {"a page that trickles in a byte a second",
     [](Sandbox &box) {
         MarketSim::Fault slow = FaultOn("trickle", "127.0.0.2", QStringLiteral("^/item.htm"));
         slow.ms = 1000;
         box.sim->AddFault(slow);
     },
     [](const Sandbox &box) { return QStringList{QStringLiteral("fetch"), box.Item(kSearchItem)}; },
     1, kNoAnswer.constData(), kTwoAttempts},
    {"an export whose pictures trickle in a byte a second",
     [](Sandbox &box) {
         WriteList(box);
         MarketSim::Fault slow = FaultOn("trickle", "127.0.0.5");
         slow.ms = 1000;
         box.sim->AddFault(slow);
     },
     // Every picture of the item waits out its two attempts at once.
     ExportList, 3, "picture not downloaded", kTwoAttempts, true},

    // Settings.
    {"a wait that is not a number", WriteList, ExportList, 2, "[web] ShortWaitMs takes a whole number from 1 up, not 'soon'",
     0, false, [](QByteArray &ini) { ini.replace("ShortWaitMs=1000", "ShortWaitMs=soon"); }},
    {"a negative wait", WriteList, ExportList, 2, "[web] LongWaitMs takes a whole number from 1 up, not '-1'", 0, false,
     [](QByteArray &ini) { ini.replace("LongWaitMs=1500", "LongWaitMs=-1"); }},
    {"a body bound past any number", WriteList, ExportList, 2, "[web] MaxBodyBytes takes a whole number", 0, false,
     [](QByteArray &ini) { ini.replace("MaxBodyBytes=1048576", "MaxBodyBytes=99999999999999999999999"); }},
    {"more requests per host than a connection each", WriteList, ExportList, 2,
     "[web] MaxInFlightPerHost takes a whole number from 1 to 6, not '7'", 0, false,
     [](QByteArray &ini) { ini += "MaxInFlightPerHost=7\n"; }},
    {"a bound over all hosts that is no number", WriteList, ExportList, 2,
     "[web] MaxInFlight takes a whole number from 1 up, not 'many'", 0, false,
     [](QByteArray &ini) { ini += "MaxInFlight=many\n"; }},
    {"a rules server that is no web address", WriteList, ExportList, 2,
     "[endpoints] RulesServer takes an http or https address", 0, false,
     [](QByteArray &ini) { ini.replace("RulesServer=http://", "RulesServer=ftp://"); }},
    {"a settings file of 2 MB", WriteList, ExportList, 2, "is larger than", 0, false,
     [](QByteArray &ini) { ini += QByteArray("; filler\n").repeated(2 * 1024 * 1024 / 9 + 1); }},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class HostileCli : public MarketSimSuite, public ::testing::WithParamInterface<Case>
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileCli, EndsWithItsExitCodeAndAMessageInTimeAndWritesOnlyWhereNamed)
{
    const Case &c = GetParam();
    Sandbox box;
    box.sim = sim;
    for (const char *folder : {"app", "in", "out"})
        ASSERT_TRUE(QDir().mkpath(box.Path(QLatin1String(folder))));
    Confinement confined(box.root.path());
    QFile marketIni(sim->IniPath());
    ASSERT_TRUE(marketIni.open(QIODevice::ReadOnly));
    QByteArray ini = marketIni.readAll() + "\n[web]\nShortWaitMs=" + QByteArray::number(kShortWaitMs)
                     + "\nLongWaitMs=" + QByteArray::number(kLongWaitMs) + "\nMaxBodyBytes="
                     + QByteArray::number(kMaxBodyBytes) + "\nCoolDownMs=" + QByteArray::number(kTestCoolDownMs)
                     + "\nCoolDownMaxMs=" + QByteArray::number(8 * kTestCoolDownMs) + "\n";
    if (c.editIni)
        c.editIni(ini);
    box.Write(QStringLiteral("app/velmora.ini"), ini);
    c.prepare(box);
    confined.NoteContents();

    const int boundMs = c.limitMs + kSlackMs;
    const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH),
                                  QStringList{QStringLiteral("--app-folder"), box.Path(QStringLiteral("app"))} + c.args(box),
                                  boundMs, confined.Environment(), confined.WorkingFolder());
    std::cout << c.name << ": " << run.elapsedMs << " ms of " << boundMs << ", velmora-cli "
              << run.ProgramPeakKb() / 1024 << " MB" << std::endl;
    ASSERT_NE(run.exitCode, -1) << "crashed or still running after " << boundMs << " ms";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.right(2000).toStdString();
    EXPECT_TRUE(run.out.contains(c.said) || run.err.contains(c.said))
        << "expected \"" << c.said << "\" in:\n" << (run.out.right(1000) + run.err.right(1000)).toStdString();
    if (c.exitCode != 0 && c.exitCode != 3) {
        EXPECT_TRUE(run.err.startsWith("velmora-cli: ") || run.err.contains(c.said)) << run.err.toStdString();
    }
    EXPECT_LE(run.elapsedMs, boundMs);
    QStringList named{QStringLiteral("app")};
    if (c.writesOutput)
        named << QStringLiteral("out");
    confined.ExpectWrittenOnlyIn(named);
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileCli, ::testing::ValuesIn(kCases), CaseName);

} // namespace
