// End-to-end crawl benchmark: velmora-cli collecting addresses from marketsim.
//
// Whole shop: the generated shop of 2100 items (40 a page) is crawled from
// its home address. The crawl keeps 1999 entries and writes the rest to the
// overflow file in the app folder; the closing text and that file are
// checked.
//
// Shop search: the generated shop without list pages is crawled in category
// mode, so the shop search takes over and every candidate it answers is
// looked up on its item page. It runs with the default number of item pages
// in flight (6) and with one at a time; both runs must print the same
// standard output.
//
// Every run is one velmora-cli process, timed from its start to its exit.
// The requests that reached marketsim come from its request log, cleared
// before each run, counted by host and in total.
//
// Exits 1 when a run failed, a check did not hold or the two search runs
// printed different outputs.
#include "SimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

// Default for --latency: marketsim holds back each answer this many milliseconds, and 0 is also
// accepted.
constexpr int kDefaultLatencyMs = 30;
// Ten minutes per velmora-cli run; past it the process is killed, which ends as a crash exit and
// so records exit code -1 and a failed run.
constexpr int kRunDeadlineMs = 600000;

const QString kBigShop = QStringLiteral("5500000001");     // 2100 items, grid list pages
const QString kSearchShop = QStringLiteral("5600000001");  // 200 items, no list pages
// Put into the search address as "category-5600000101.htm?search=y" after the search shop's home
// address.
const QString kSearchCategory = QStringLiteral("5600000101");
// Compared with the whole-shop closing text character for character; its counts must agree with
// kBigShopItems and kBigShopOverflow below.
const QString kBigShopSummary = QStringLiteral("网址采集完成，成功采集2100条记录，重复记录0条，超出的101条");
const QString kOverflowFile = QStringLiteral("超出的网址.txt");
// Worked count: 2100 items = 1999 printed entries + 101 overflow lines, which main checks.
constexpr int kBigShopItems = 2100;
constexpr int kBigShopOverflow = 101;

// Only prints to stderr; callers still return false or clear their ok flag themselves, since this
// does not change the exit code.
void Fail(const QString &text)
{
    std::fprintf(stderr, "bench_crawl: %s\n", qPrintable(text));
}

// Any file that cannot be opened reads as empty, so a missing overflow file counts as zero lines.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first three space-separated fields of /proc/loadavg; empty where that file does not exist.
QString LoadAverage()
{
    return QString::fromLatin1(ReadFile(QStringLiteral("/proc/loadavg"))).section(QLatin1Char(' '), 0, 2);
}

// "host:port" of an address, or the host alone when it names no port.
QString HostKey(const QString &address)
{
    const QUrl url(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
    if (url.host().isEmpty())
        return QString();
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

// marketsim with the demo catalog.
class Sim : public SimProcess
{
public:
    // Returns false, after printing the problem text, whenever SimProcess::Start reports one; the
    // catalog path is fixed at build time through VELMORA_SOURCE_DIR.
    bool Start(const QString &appFolder, int latencyMs)
    {
        const std::optional<QString> problem = SimProcess::Start(
            QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"), appFolder, latencyMs);
        if (problem)
            Fail(*problem);
        return !problem;
    }

    // A failed request yields an empty body, so callers see failure as emptiness; the message
    // printed here is what tells it apart.
    QByteArray Control(const QString &pathAndQuery)
    {
        bool ok = false;
        const QByteArray body = SimProcess::Control(pathAndQuery, &ok);
        if (!ok)
            Fail(QStringLiteral("control request %1 failed").arg(pathAndQuery));
        return ok ? body : QByteArray();
    }

    // True only when the trimmed answer is exactly "ok".
    bool ClearLog() { return Control(QStringLiteral("/__sim/log/clear")).trimmed() == "ok"; }
};

// What each host of the simulation stands for, from the settings file that
// marketsim wrote and its list of shops.
class HostNames
{
public:
    bool Load(const QString &iniPath, const QByteArray &shopsJson)
    {
        // Several roles share a host; the first in this list names it.
        static const QList<QPair<QString, QString>> roles = {
            {QStringLiteral("RulesServer"), QStringLiteral("rules")},
            {QStringLiteral("MarketHome"), QStringLiteral("market")},
            {QStringLiteral("MallItemPage"), QStringLiteral("mall")},
            {QStringLiteral("RegionalItemPage"), QStringLiteral("regional")},
            {QStringLiteral("MarketImageHost"), QStringLiteral("pictures")},
            {QStringLiteral("ApiGateway"), QStringLiteral("API")},
            {QStringLiteral("ItemDetailHost"), QStringLiteral("item detail")},
            {QStringLiteral("SecurityCheckHost"), QStringLiteral("security")},
        };
        // Reads the settings file that marketsim wrote into the app folder, so this must run after
        // the simulation has started.
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("endpoints"));
        // Because a host already named is skipped, the earlier role wins: if MarketHome and
        // MallItemPage share a host, it shows as "market".
        for (const auto &[key, label] : roles) {
            const QString host = HostKey(ini.value(key).toString());
            if (!host.isEmpty() && !m_names.contains(host))
                m_names.insert(host, label);
        }
        // An answer that is not a JSON array gives no shops, which leaves m_homes empty and makes
        // Load fail.
        for (const QJsonValue &value : QJsonDocument::fromJson(shopsJson).array()) {
            const QJsonObject shop = value.toObject();
            const QString id = shop.value(QStringLiteral("id")).toString();
            const QString home = shop.value(QStringLiteral("home")).toString();
            m_homes.insert(id, home);
            // QMap::insert replaces, so a shop's home host is labelled "shop <id>" even when a
            // role named that host first.
            m_names.insert(HostKey(home), QStringLiteral("shop ") + id);
        }
        // Success needs a RulesServer endpoint with a host and at least one listed shop.
        return !HostKey(ini.value(QStringLiteral("RulesServer")).toString()).isEmpty() && !m_homes.isEmpty();
    }

    QString Name(const QString &host) const
    {
        const auto it = m_names.constFind(host);
        if (it != m_names.constEnd())
            return *it;
        return m_names.value(host.section(QLatin1Char(':'), 0, 0), QStringLiteral("?"));
    }

    // Empty for an unknown shop id; main checks both shops it uses.
    QString Home(const QString &shopId) const { return m_homes.value(shopId); }

private:
    // Host key ("host" or "host:port") to its label.
    QMap<QString, QString> m_names;
    // Shop id to its home address.
    QMap<QString, QString> m_homes;
};

// The requests of one run, from marketsim's request log.
struct Requests
{
    // Every entry in the log, whatever its host or path.
    int total = 0;
    QMap<QString, int> byHost;       // "host:port" as the Host header named it
    int itemPages = 0;               // item page requests: the candidates checked
    int browser = 0;                 // made by the offscreen browser
};

Requests CountRequests(const QByteArray &logJson)
{
    // Matches the path alone: "/item.htm" or "/item/<one segment>.htm", so "/item/a/b.htm" or a
    // path with a query does not count.
    static const QRegularExpression itemPage(QStringLiteral("^/item(\\.htm|/[^/]*\\.htm)$"));
    Requests counts;
    for (const QJsonValue &value : QJsonDocument::fromJson(logJson).array()) {
        const QJsonObject entry = value.toObject();
        ++counts.total;
        // Entries without a host field count under the empty string.
        ++counts.byHost[entry.value(QStringLiteral("host")).toString()];
        if (itemPage.match(entry.value(QStringLiteral("path")).toString()).hasMatch())
            ++counts.itemPages;
        // Headers come as [name, value] pairs; the name is compared without case and the value
        // only needs to contain "QtWebEngine".
        for (const QJsonValue &header : entry.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            if (pair.at(0).toString().compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0
                && pair.at(1).toString().contains(QLatin1String("QtWebEngine"))) {
                ++counts.browser;
            }
        }
    }
    return counts;
}

// Outcome of one velmora-cli run, filled by RunCollect and Measure.
struct Run
{
    QString label;
    bool ok = false;
    // Stays -1 when the process never started or did not exit normally.
    int exitCode = -1;
    double wallMs = 0;
    QString stdoutText;
    QStringList entries;  // every printed line but the closing text
    QString summary;      // the closing text
    Requests requests;
};

// One velmora-cli process: collect ARGS, timed from start to exit.
bool RunCollect(const QString &appFolder, const QStringList &collectArgs, Run *run)
{
    QProcess cli;
    cli.setProgram(QStringLiteral(VELMORA_CLI_PATH));
    // The app folder option goes before the "collect" subcommand, followed by the run's own
    // arguments.
    cli.setArguments(QStringList{QStringLiteral("--app-folder"), appFolder, QStringLiteral("collect")} + collectArgs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen platform so the CLI, and the browser it may start, run without a display; the
    // second variable turns off the browser's sandbox.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);

    QByteArray out;
    QByteArray err;
    QEventLoop loop;
    QTimer deadline;
    // Output is gathered as it arrives so the child never stalls on a full pipe.
    QObject::connect(&cli, &QProcess::readyReadStandardOutput, [&] { out += cli.readAllStandardOutput(); });
    QObject::connect(&cli, &QProcess::readyReadStandardError, [&] { err += cli.readAllStandardError(); });
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    deadline.setSingleShot(true);
    // The kill makes the process end, and its finished signal then leaves the loop.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        Fail(run->label + QStringLiteral(": velmora-cli did not end in time"));
        cli.kill();
    });

    // Started before cli.start, so wall time includes process start-up.
    QElapsedTimer clock;
    clock.start();
    cli.start();
    if (!cli.waitForStarted(10000)) {
        Fail(run->label + QStringLiteral(": velmora-cli did not start"));
        // Returns before exitCode is set, so the run keeps ok false and exit code -1.
        return false;
    }
    // The deadline is armed only once the process is known to be running.
    deadline.start(kRunDeadlineMs);
    loop.exec();
    run->wallMs = double(clock.elapsed());
    // Picks up output written after the last readyRead signal and before exit.
    out += cli.readAllStandardOutput();
    err += cli.readAllStandardError();

    run->exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run->stdoutText = QString::fromUtf8(out);
    // Example: "a\nb\nclosing\n\n" gives lines [a, b, closing, "", ""]; blank tail lines are
    // dropped, "closing" becomes the summary and [a, b] the entries, which stay untrimmed.
    QStringList lines = run->stdoutText.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty())
        run->summary = lines.takeLast().trimmed();
    run->entries = lines;
    run->ok = run->exitCode == 0;
    if (!run->ok) {
        Fail(QStringLiteral("%1: velmora-cli exited with %2\n%3").arg(run->label).arg(run->exitCode)
                 .arg(QString::fromUtf8(err).trimmed()));
    }
    return run->ok;
}

// The counts in the closing text: "成功采集C条记录", "重复记录D条", "超出的O条".
struct Summary
{
    int accepted = -1;
    int duplicates = 0;
    int overflow = 0;
};

// Duplicate and overflow parts are optional but must appear in that order; an absent group
// captures "", which toInt turns into 0, so kBigShopSummary parses to {2100, 0, 101}.
std::optional<Summary> ParseSummary(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^网址采集完成，成功采集(\\d+)条记录(?:，重复记录(\\d+)条)?(?:，超出的(\\d+)条)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return Summary{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

// The checks that hold for every crawl: a closing text of the usual form,
// whose count of collected records is the entries printed plus those sent
// to the overflow file, and entries that name an item each.
bool CheckCrawl(const Run &run, QStringList *problems)
{
    // Each entry must begin with "网址ID:", digits and a full-width colon.
    static const QRegularExpression entryForm(QStringLiteral("^网址ID:\\d+："));
    const auto summary = ParseSummary(run.summary);
    if (!summary) {
        problems->append(QStringLiteral("%1: unexpected closing text \"%2\"").arg(run.label, run.summary));
        return false;
    }
    bool ok = true;
    // Worked example: the whole shop's 2100 records must equal 1999 entries plus 101 sent to the
    // overflow file.
    if (summary->accepted != run.entries.size() + summary->overflow) {
        problems->append(QStringLiteral("%1: the closing text counts %2 records, but %3 entries were printed and %4 "
                                        "went to the overflow file")
                             .arg(run.label)
                             .arg(summary->accepted)
                             .arg(run.entries.size())
                             .arg(summary->overflow));
        ok = false;
    }
    QSet<QString> seen;
    // The first malformed or repeated entry ends the check, so later entry problems go unreported.
    for (const QString &entry : run.entries) {
        if (!entryForm.match(entry).hasMatch()) {
            problems->append(QStringLiteral("%1: unexpected entry \"%2\"").arg(run.label, entry));
            return false;
        }
        if (seen.contains(entry)) {
            problems->append(QStringLiteral("%1: entry printed twice: %2").arg(run.label, entry));
            return false;
        }
        seen.insert(entry);
    }
    if (run.entries.isEmpty()) {
        problems->append(run.label + QStringLiteral(": no entries"));
        ok = false;
    }
    return ok;
}

// Clearing first makes the log hold only this run's requests; the log is fetched even after a
// failed run so its partial counts still show.
bool Measure(Sim &sim, const QString &appFolder, const QStringList &args, Run *run)
{
    if (!sim.ClearLog()) {
        Fail(QStringLiteral("cannot clear the request log"));
        return false;
    }
    const bool ran = RunCollect(appFolder, args, run);
    const QByteArray log = sim.Control(QStringLiteral("/__sim/log"));
    run->requests = CountRequests(log);
    // An empty body means the log request failed (an empty log is still "[]"), which fails the
    // measure even when the run succeeded.
    if (log.isEmpty())
        return false;
    return ran;
}

// Three decimals, or "-" with no entries; 4200 requests over 1999 entries give "2.101".
QString PerEntry(int requests, qsizetype entries)
{
    return entries > 0 ? QString::number(double(requests) / double(entries), 'f', 3) : QStringLiteral("-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times velmora-cli's shop crawls against marketsim."));
    parser.addHelpOption();
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
                                           QStringLiteral("marketsim answers every request after MS ms (default 30)."),
                                           QStringLiteral("MS"), QString::number(kDefaultLatencyMs));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Keep the work folder."));
    parser.addOptions({latencyOption, keepOption});
    parser.process(app);
    bool latencyOk = false;
    // Non-numbers and negatives are refused; 0 runs marketsim without delay.
    const int latencyMs = parser.value(latencyOption).toInt(&latencyOk);
    if (!latencyOk || latencyMs < 0) {
        Fail(QStringLiteral("--latency takes a number of milliseconds"));
        return 1;
    }

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX"));
    if (!work.isValid()) {
        Fail(QStringLiteral("no temporary folder"));
        return 1;
    }
    // With --keep the work folder, app folder and overflow file stay for inspection.
    work.setAutoRemove(!parser.isSet(keepOption));
    const QString appFolder = work.path() + QStringLiteral("/app");
    std::printf("velmora-cli: %s\nwork folder: %s\n", VELMORA_CLI_PATH, qPrintable(work.path()));

    Sim sim;
    if (!sim.Start(appFolder, latencyMs))
        return 1;
    HostNames hosts;
    // Load fails unless marketsim has already written velmora.ini, hence the order after
    // sim.Start.
    if (!hosts.Load(appFolder + QStringLiteral("/velmora.ini"), sim.Control(QStringLiteral("/__sim/shops")))
        || hosts.Home(kBigShop).isEmpty() || hosts.Home(kSearchShop).isEmpty()) {
        Fail(QStringLiteral("marketsim's settings file or shop list lacks the generated shops"));
        return 1;
    }
    const QString bigHome = hosts.Home(kBigShop);
    // The category part is appended to the home address as it stands.
    const QString searchAddress = hosts.Home(kSearchShop) + QStringLiteral("category-%1.htm?search=y").arg(kSearchCategory);
    std::printf("marketsim: %s, latency %d ms (load average before %s)\n", qPrintable(sim.Base()), latencyMs,
                qPrintable(LoadAverage()));
    // Flushed so the header shows at once, even when stdout is a pipe, before runs that can take
    // minutes.
    std::fflush(stdout);

    QStringList problems;
    bool ok = true;

    // The whole shop, with an overflow file of this run only.
    const QString overflowPath = appFolder + QLatin1Char('/') + kOverflowFile;
    QFile::remove(overflowPath);
    Run shop;
    shop.label = QStringLiteral("whole shop");
    // Measure comes before "&& ok" so it runs even after an earlier failure.
    ok = Measure(sim, appFolder, {QStringLiteral("--mode"), QStringLiteral("shop"), QStringLiteral("--yes"), bigHome},
                 &shop)
         && ok;
    int overflowLines = 0;
    // Checks run only for a successful run; overflowLines then stays 0 in the report.
    if (shop.ok) {
        ok = CheckCrawl(shop, &problems) && ok;
        if (shop.summary != kBigShopSummary) {
            problems.append(QStringLiteral("whole shop: closing text \"%1\", expected \"%2\"")
                                .arg(shop.summary, kBigShopSummary));
            ok = false;
        }
        // Only nonblank lines count, so a trailing newline or CR does not change the count.
        for (const QByteArray &line : ReadFile(overflowPath).split('\n'))
            overflowLines += line.trimmed().isEmpty() ? 0 : 1;
        if (overflowLines != kBigShopOverflow) {
            problems.append(QStringLiteral("whole shop: %1 has %2 lines, expected %3")
                                .arg(kOverflowFile)
                                .arg(overflowLines)
                                .arg(kBigShopOverflow));
            ok = false;
        }
        if (shop.entries.size() + overflowLines != kBigShopItems) {
            problems.append(QStringLiteral("whole shop: %1 entries and %2 overflow lines do not make the shop's %3 items")
                                .arg(shop.entries.size())
                                .arg(overflowLines)
                                .arg(kBigShopItems));
            ok = false;
        }
    }

    // The shop search in category mode, with 6 and with 1 item page in flight.
    Run parallel;
    parallel.label = QStringLiteral("search, 6 in flight");
    Run serial;
    serial.label = QStringLiteral("search, 1 in flight");
    // The parallel run goes first; each run gets its own cleared log through Measure.
    for (auto &[run, inFlight] : {std::pair<Run *, int>{&parallel, 6}, std::pair<Run *, int>{&serial, 1}}) {
        ok = Measure(sim, appFolder,
                     {QStringLiteral("--mode"), QStringLiteral("category"), QStringLiteral("--yes"),
                      QStringLiteral("--max-in-flight"), QString::number(inFlight), searchAddress},
                     run)
             && ok;
        if (run->ok) {
            ok = CheckCrawl(*run, &problems) && ok;
            // Every entry needs its item page looked up, so fewer item page requests than entries
            // fails; more are allowed, as candidates may be turned down.
            if (run->requests.itemPages < run->entries.size()) {
                problems.append(QStringLiteral("%1: %2 entries from %3 item pages")
                                    .arg(run->label)
                                    .arg(run->entries.size())
                                    .arg(run->requests.itemPages));
                ok = false;
            }
        }
    }
    // False whenever either run failed, so ok drops at the line below without a problem line;
    // RunCollect has already printed why.
    const bool sameOutput = parallel.ok && serial.ok && parallel.stdoutText == serial.stdoutText;
    // Whole standard outputs are compared, closing text included, so the entries must also come in
    // the same order.
    if (parallel.ok && serial.ok && !sameOutput) {
        problems.append(QStringLiteral("the two search runs printed different outputs (%1 and %2 entries)")
                            .arg(parallel.entries.size())
                            .arg(serial.entries.size()));
    }
    ok = ok && sameOutput;

    // The table.
    const QList<const Run *> runs{&shop, &parallel, &serial};
    std::printf("\nCrawls at %d ms latency (load average after %s)\n", latencyMs, qPrintable(LoadAverage()));
    std::printf("  %-22s %9s %8s %9s %10s %11s %8s\n", "run", "wall ms", "entries", "requests", "req/entry",
                "candidates", "browser");
    for (const Run *run : runs) {
        // Item page counts mean candidates only for the search runs.
        const QString candidates = run == &shop ? QStringLiteral("-") : QString::number(run->requests.itemPages);
        // entries.size() is qsizetype, hence the cast to match %lld.
        std::printf("  %-22s %9.0f %8lld %9d %10s %11s %8s\n", qPrintable(run->label), run->wallMs,
                    static_cast<long long>(run->entries.size()), run->requests.total,
                    qPrintable(PerEntry(run->requests.total, run->entries.size())), qPrintable(candidates),
                    qPrintable(run->requests.browser > 0 ? QStringLiteral("yes (%1)").arg(run->requests.browser)
                                                         : QStringLiteral("no")));
    }

    std::printf("\n  requests by host\n  %-22s %-16s %9s %9s %9s\n", "host", "role", "shop", "search/6", "search/1");
    // Hosts appear in the order shop, then 6 in flight, then 1 in flight, each run's hosts in QMap
    // key order.
    QStringList hostOrder;
    for (const Run *run : runs) {
        for (auto it = run->requests.byHost.cbegin(); it != run->requests.byHost.cend(); ++it) {
            if (!hostOrder.contains(it.key()))
                hostOrder.append(it.key());
        }
    }
    for (const QString &host : hostOrder) {
        // A host a run never reached shows 0 there through value().
        std::printf("  %-22s %-16s %9d %9d %9d\n", qPrintable(host), qPrintable(hosts.Name(host)),
                    shop.requests.byHost.value(host), parallel.requests.byHost.value(host),
                    serial.requests.byHost.value(host));
    }
    std::printf("  %-22s %-16s %9d %9d %9d\n", "total", "", shop.requests.total, parallel.requests.total,
                serial.requests.total);

    std::printf("\n  whole shop: closing text \"%s\" (%s), %s: %d lines\n", qPrintable(shop.summary),
                shop.summary == kBigShopSummary ? "as expected" : "UNEXPECTED", qPrintable(kOverflowFile),
                overflowLines);
    std::printf("  search: %d candidates, %lld entries; outputs of the two runs %s\n", parallel.requests.itemPages,
                static_cast<long long>(parallel.entries.size()),
                sameOutput ? "identical" : (parallel.ok && serial.ok ? "DIFFERENT" : "not compared (a run failed)"));
    // Guarded so a run that was never timed does not divide by zero.
    if (parallel.wallMs > 0)
        std::printf("  ratio search wall time 1 / 6 in flight: %.2f\n", serial.wallMs / parallel.wallMs);
    // Example: 3.0 requests per entry for the search against 1.5 for the whole shop prints 2.0.
    if (shop.entries.size() > 0 && parallel.entries.size() > 0)
        std::printf("  ratio requests per entry search (6 in flight) / whole shop: %.1f\n",
                    (double(parallel.requests.total) / double(parallel.entries.size()))
                        / (double(shop.requests.total) / double(shop.entries.size())));
    std::printf("  Each wall time covers the whole process, the start-up sequence included; where the browser\n"
                "  column says yes, the run also started the offscreen browser (WebEngine) once to resolve an\n"
                "  address, and its start-up is in that time too (the count is its requests).\n");
    for (const QString &problem : std::as_const(problems))
        std::printf("  FAILED: %s\n", qPrintable(problem));
    std::fflush(stdout);
    // 1 for any failed run, failed check or differing search outputs.
    return ok ? 0 : 1;
}
