// End-to-end export benchmark: velmora-cli exporting from marketsim.
//
// Speed: a catalog of items with 12 distinct pictures each, served with a
// fixed latency on every answer, is exported twice into folders whose paths
// have the same length: once with the default number of picture downloads in
// flight per host and once with one at a time over all hosts ([web]
// MaxInFlight=1). Both runs must write the same upload
// file (apart from the folder path it names) and the same picture files.
// The time of the export phase per item is reported for both, with their
// ratio and the request counts that explain it.
//
// Memory: one export of as many small items as one address list file takes,
// without latency, while the CLI's resident size is sampled every 200 ms.
// A run that keeps nothing per item shows the same size at 10 % of the items
// as at the end.
//
// Throttled: the picture host allows 20 requests a second and answers 429
// beyond that; the run with the back-off must write every item with all its
// pictures, the same files as a run without the throttle; the run with the
// back-off switched off ([web] BackOff=0) shows what it saves.
//
// Exits 1 when two runs that must agree wrote different outputs or a run failed.
#include "ExportBenchRuns.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace exportbench;

namespace {

// Both in-flight settings against one marketsim with the given latency.
struct SpeedPair
{
    RunResult parallel;
    RunResult serial;
    RequestCounts counts;  // of the parallel run
    RequestCounts serialCounts;
    QStringList differences;
    bool same = false;
};

// What the speed runs export, and how many requests the parallel run has in
// flight (0: velmora-cli's default).
struct SpeedSettings
{
    int items = kDefaultSpeedItems;
    int inFlight = 0;
};

std::optional<SpeedPair> RunSpeedPair(const QString &work, const QString &catalog, const QStringList &ids,
                                      int latencyMs, int inFlight, const QString &tag)
{
    const QString app = work + QStringLiteral("/speed-app-") + tag;
    Sim sim;
    if (!sim.Start(catalog, app, latencyMs))
        return std::nullopt;
    const QString list = work + QStringLiteral("/speed-list-") + tag + QStringLiteral(".txt");
    if (!WriteList(list, sim, ids))
        return std::nullopt;
    // Same-length folder names, so even the folder paths inside the upload
    // files take the same room.
    const QString parallelFolder = work + QStringLiteral("/par-") + tag;
    const QString serialFolder = work + QStringLiteral("/ser-") + tag;
    SpeedPair pair;
    // marketsim draws each picture the first time it is asked for and keeps
    // it: a run of its own first, so that neither measured run pays for the
    // drawing, which a real picture server does not do.
    if (!RunExport(app, {list}, work + QStringLiteral("/warm-") + tag + QStringLiteral("/items.csv"), 0).ok)
        return std::nullopt;
    sim.Control(QStringLiteral("/__sim/log/clear"));
    pair.parallel = RunExport(app, {list}, parallelFolder + QStringLiteral("/items.csv"), inFlight);
    pair.counts = CountRequests(sim.Control(QStringLiteral("/__sim/log")), ids);
    sim.Control(QStringLiteral("/__sim/log/clear"));
    // One request at a time over all hosts: --max-in-flight now counts per host.
    if (!SetWebKeys(app, {{QStringLiteral("MaxInFlight"), QStringLiteral("1")}}))
        return std::nullopt;
    pair.serial = RunExport(app, {list}, serialFolder + QStringLiteral("/items.csv"), 0);
    SetWebKeys(app, {{QStringLiteral("MaxInFlight"), QString()}});
    pair.serialCounts = CountRequests(sim.Control(QStringLiteral("/__sim/log")), ids);
    pair.same = pair.parallel.ok && pair.serial.ok
        && SameOutputs(parallelFolder, serialFolder, &pair.differences);
    return pair;
}

// The requests per item and the latency waits they cost.
void PrintWhereTheTimeGoes(const SpeedPair &slowPair, const SpeedPair &fastPair, double n)
{
    const SpeedPair *slow = &slowPair;
    const SpeedPair *fast = &fastPair;
    const RequestCounts &counts = slow->counts;
    const double api = counts.api / n;
    const double rules = counts.rulePages / n;
    const double pictures = counts.pictures / n;
    const double other = counts.other / n;
    std::printf("  requests per item: %.1f API, %.1f rule pages, %.1f pictures, %.1f other\n", api, rules, pictures,
                other);
    QStringList rulePaths;
    for (auto it = counts.rulePagePaths.cbegin(); it != counts.rulePagePaths.cend(); ++it)
        rulePaths << QStringLiteral("%1 x%2").arg(it.key()).arg(double(it.value()) / n, 0, 'f', 1);
    std::printf("  rule pages per item: %s\n", qPrintable(rulePaths.join(QStringLiteral(", "))));
    if (slow->serialCounts.api != counts.api || slow->serialCounts.pictures != counts.pictures)
        std::printf("  (the serial run made %d API and %d picture requests)\n", slow->serialCounts.api,
                    slow->serialCounts.pictures);
    // Each latency that the run waits out one after the other adds to its
    // time; requests in flight together share one. The time the latency
    // added, divided by it, tells how many such waits an item has.
    const double serialRounds = (slow->serial.exportMs - fast->serial.exportMs) / n / kSpeedLatencyMs;
    const double parallelRounds = (slow->parallel.exportMs - fast->parallel.exportMs) / n / kSpeedLatencyMs;
    std::printf("  latency waits per item: %.1f serial, %.1f parallel (of %.1f requests)\n", serialRounds,
                parallelRounds, api + rules + pictures + other);
}

bool SpeedBenchmark(const QString &work, const SpeedSettings &speed)
{
    const int items = speed.items;
    const QString catalog = work + QStringLiteral("/speed-catalog.json");
    const auto ids = WriteCatalog(catalog, items, false, 810000000001);
    if (!ids)
        return false;
    const QString loadBefore = LoadAverage();
    const auto slow = RunSpeedPair(work, catalog, *ids, kSpeedLatencyMs, speed.inFlight, QStringLiteral("30"));
    // The same without latency: what processing and the machine cost
    // by themselves.
    const auto fast = RunSpeedPair(work, catalog, *ids, 0, speed.inFlight, QStringLiteral("00"));
    if (!slow || !fast)
        return false;

    const double n = items;
    std::printf("\nSpeed: %d items, 12 pictures each, 5.x layout (load average before %s, after %s)\n", items,
                qPrintable(loadBefore), qPrintable(LoadAverage()));
    std::printf("  %-10s %-12s %10s %11s %13s\n", "latency", "in flight", "total ms", "export ms", "ms per item");
    const auto row = [n](int latency, const char *width, const RunResult &run) {
        std::printf("  %-10s %-12s %10.0f %11.0f %13.1f\n", qPrintable(QStringLiteral("%1 ms").arg(latency)), width,
                    run.totalMs, run.exportMs, run.exportMs / n);
    };
    const QByteArray width =
        speed.inFlight > 0 ? QByteArray::number(speed.inFlight) + " a host" : QByteArray("6 a host");
    row(kSpeedLatencyMs, width.constData(), slow->parallel);
    row(kSpeedLatencyMs, "1 in all", slow->serial);
    row(0, width.constData(), fast->parallel);
    row(0, "1 in all", fast->serial);
    const auto ratio = [](const SpeedPair &pair) {
        return pair.parallel.exportMs > 0 ? pair.serial.exportMs / pair.parallel.exportMs : 0.0;
    };
    std::printf("  ratio serial / parallel, export phase: %.2f at %d ms latency, %.2f without\n", ratio(*slow),
                kSpeedLatencyMs, ratio(*fast));
    // The export asks ahead for the next items while one is written: at
    // the latency, the default should be this many times faster than one
    // request at a time.
    if (speed.inFlight > 0)
        std::printf("  goal: judged only with the default number in flight\n");
    else
        std::printf("  goal at %d ms latency: at least %.1f times: %s\n", kSpeedLatencyMs, kSpeedGoal,
                    ratio(*slow) >= kSpeedGoal ? "met" : "NOT MET");

    PrintWhereTheTimeGoes(*slow, *fast, n);

    bool same = true;
    for (const SpeedPair *pair : {&*slow, &*fast}) {
        std::printf("  outputs at %s latency: %s\n", pair == &*slow ? "30 ms" : "no",
                    pair->same ? "identical" : "DIFFERENT");
        for (const QString &difference : pair->differences)
            std::printf("    %s\n", qPrintable(difference));
        same = same && pair->same;
    }
    return same;
}

// One export against marketsim with the picture host throttled: as a
// reference without the throttle, then throttled with the back-off and
// throttled without it.
struct ThrottledRun
{
    const char *name;
    bool throttled;
    bool backOff;
    RunResult run;
    int failureLines = 0;
    int missingPictureLines = 0;
};

bool ThrottleBenchmark(const QString &work, int items)
{
    const QString catalog = work + QStringLiteral("/throttle-catalog.json");
    const auto ids = WriteCatalog(catalog, items, false, 830000000001);
    const QString app = work + QStringLiteral("/throttle-app");
    Sim sim;
    if (!ids || !sim.Start(catalog, app, kSpeedLatencyMs))
        return false;
    const QString list = work + QStringLiteral("/throttle-list.txt");
    if (!WriteList(list, sim, *ids))
        return false;
    ThrottledRun runs[] = {{"reference", false, true, {}}, {"back-off", true, true, {}}, {"no back-off", true, false, {}}};
    for (ThrottledRun &r : runs) {
        const QString folder = work + QStringLiteral("/thr-%1").arg(int(&r - runs));
        sim.Control(QStringLiteral("/__sim/faults/clear"));
        if (r.throttled)
            sim.Control(QStringLiteral("/__sim/fault?kind=throttle&rate=%1&host=127.0.0.5").arg(kThrottleRate));
        SetWebKeys(app, {{QStringLiteral("BackOff"), r.backOff ? QString() : QStringLiteral("0")}});
        sim.Control(QStringLiteral("/__sim/log/clear"));
        r.run = RunExport(app, {list}, folder + QStringLiteral("/items.csv"), 0, !r.backOff);
        r.failureLines = LinesIn(folder + QStringLiteral("/items/未下载成功的商品网址.txt"));
        r.missingPictureLines = LinesIn(folder + QStringLiteral("/items/图片未下载成功的商品网址.txt"));
    }
    SetWebKeys(app, {{QStringLiteral("BackOff"), QString()}});
    std::printf("\nThrottled pictures: %d items at %d ms latency, the picture host allowing %d requests a second"
                " (load average %s)\n",
                items, kSpeedLatencyMs, kThrottleRate, qPrintable(LoadAverage()));
    std::printf("  %-12s %6s %10s %13s %16s %18s\n", "run", "exit", "export s", "ms per item", "failure lines",
                "lacking a picture");
    for (const ThrottledRun &r : runs)
        std::printf("  %-12s %6d %10.1f %13.1f %16d %18d\n", r.name, r.run.exitCode, r.run.exportMs / 1000.0,
                    r.run.exportMs / items, r.failureLines, r.missingPictureLines);
    QStringList differences;
    const bool same = SameOutputs(work + QStringLiteral("/thr-0"), work + QStringLiteral("/thr-1"), &differences);
    std::printf("  outputs with back-off against the reference: %s\n", same ? "identical" : "DIFFERENT");
    for (const QString &difference : differences)
        std::printf("    %s\n", qPrintable(difference));
    const bool whole = runs[1].run.exitCode == 0 && runs[1].failureLines == 0 && runs[1].missingPictureLines == 0;
    std::printf("  every item written with all its pictures under the throttle: %s\n", whole ? "yes" : "NO");
    return runs[0].run.ok && runs[1].run.ok && same && whole;
}

// The generated shop's home address from marketsim's shop list.
QString ShopHome(Sim &sim, const QString &shopId)
{
    for (const QJsonValue &shop : QJsonDocument::fromJson(sim.Control(QStringLiteral("/__sim/shops"))).array()) {
        if (shop.toObject().value(QStringLiteral("id")).toString() == shopId)
            return shop.toObject().value(QStringLiteral("home")).toString();
    }
    return QString();
}

// The saved list in files of at most kListFileLimit addresses each.
QStringList SplitList(const QString &saved, const QString &stem)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : ReadFile(saved).split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    QStringList files;
    for (qsizetype from = 0; from < lines.size(); from += kListFileLimit) {
        const QString file = stem + QString::number(files.size() + 1) + QStringLiteral(".txt");
        if (!WriteFile(file, lines.mid(from, kListFileLimit).join("\r\n") + "\r\n"))
            return {};
        files << file;
    }
    return files;
}

// The whole shop end to end: the 2,100-item shop crawled, its 1,999 entries
// exported in the 5.x layout, both through velmora-cli at 30 ms latency.
bool WholeShopBenchmark(const QString &work)
{
    const QString app = work + QStringLiteral("/shop-app");
    Sim sim;
    if (!sim.Start(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"), app, kSpeedLatencyMs))
        return false;
    const QString home = ShopHome(sim, kWholeShop);
    if (home.isEmpty()) {
        Fail(QStringLiteral("marketsim lists no shop ") + kWholeShop);
        return false;
    }
    const QString saved = work + QStringLiteral("/shop-saved.txt");
    sim.Control(QStringLiteral("/__sim/log/clear"));
    const RunResult crawl = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("collect"),
                                    QStringLiteral("--mode"), QStringLiteral("shop"), QStringLiteral("--yes"),
                                    QStringLiteral("--save"), saved, home});
    const int crawlRequests = int(QJsonDocument::fromJson(sim.Control(QStringLiteral("/__sim/log"))).array().size());
    const QStringList lists = SplitList(saved, work + QStringLiteral("/shop-list"));
    sim.Control(QStringLiteral("/__sim/log/clear"));
    const RunResult run = lists.isEmpty() ? RunResult() : RunExport(app, lists, work + QStringLiteral("/shop-out/items.csv"), 0, true);
    const int requests = int(QJsonDocument::fromJson(sim.Control(QStringLiteral("/__sim/log"))).array().size());
    const int entries = LinesIn(saved);
    std::printf("\nWhole shop: shop %s crawled and exported in the 5.x layout at %d ms latency (load average %s)\n",
                qPrintable(kWholeShop), kSpeedLatencyMs, qPrintable(LoadAverage()));
    std::printf("  %-8s %6s %9s %9s %10s %12s %14s %14s\n", "run", "exit", "wall s", "entries", "requests",
                "req/entry", "velmora-cli", "browser");
    const auto row = [entries](const char *name, const RunResult &r, int count) {
        std::printf("  %-8s %6d %9.1f %9d %10d %12.1f %14s %14s\n", name, r.exitCode, r.totalMs / 1000.0, entries,
                    count, entries > 0 ? double(count) / entries : 0.0, qPrintable(Mib(r.peakKiB)),
                    qPrintable(r.childPeakKiB > 0 ? Mib(r.childPeakKiB) : QStringLiteral("none")));
    };
    row("crawl", crawl, crawlRequests);
    row("export", run, requests);
    std::printf("  export phase %.1f s, %.1f ms per entry; %d list files; failure lines %d, lacking a picture %d\n",
                run.exportMs / 1000.0, entries > 0 ? run.exportMs / entries : 0.0, int(lists.size()),
                LinesIn(work + QStringLiteral("/shop-out/items/未下载成功的商品网址.txt")),
                LinesIn(work + QStringLiteral("/shop-out/items/图片未下载成功的商品网址.txt")));
    if (requests >= kSimLogLimit)
        std::printf("  marketsim's request log holds at most %d entries: the export's count is a lower bound\n",
                    kSimLogLimit);
    std::printf("  memory columns: peak resident size (VmHWM) of velmora-cli, and the sum of its child\n"
                "  processes' peaks (the offscreen browser, when it was started)\n");
    return crawl.ok && run.ok && entries == kWholeShopEntries;
}

bool MemoryBenchmark(const QString &work)
{
    const QString catalog = work + QStringLiteral("/memory-catalog.json");
    const auto ids = WriteCatalog(catalog, kMemoryItems, true, 820000000001);
    if (!ids)
        return false;
    const QString app = work + QStringLiteral("/memory-app");
    Sim sim;
    if (!sim.Start(catalog, app, 0))
        return false;
    // Two list files, imported one after the other, as two presses of the
    // import button would.
    QStringList lists;
    for (qsizetype from = 0; from < ids->size(); from += kListFileLimit) {
        const QString list = work + QStringLiteral("/memory-list%1.txt").arg(lists.size() + 1);
        if (!WriteList(list, sim, ids->mid(from, kListFileLimit)))
            return false;
        lists << list;
    }
    const RunResult run = RunExport(app, lists, work + QStringLiteral("/mem/items.csv"), 0);

    // The sample taken once a tenth of the items were done, and the last.
    const auto at = [&](int item) -> QPair<int, qint64> {
        for (const auto &sample : run.rss) {
            if (sample.first > item)
                return sample;
        }
        return run.rss.isEmpty() ? QPair<int, qint64>{0, 0} : run.rss.last();
    };
    const auto early = at(kMemoryItems / 10);
    const auto last = run.rss.isEmpty() ? QPair<int, qint64>{0, 0} : run.rss.last();
    std::printf("\nMemory: %d items (two list files), 2 pictures each, no latency, %lld samples"
                " (load average after %s)\n",
                kMemoryItems, static_cast<long long>(run.rss.size()), qPrintable(LoadAverage()));
    std::printf("  export %.1f s, %.1f ms per item\n", run.exportMs / 1000.0, run.exportMs / kMemoryItems);
    std::printf("  %-28s %12s\n", "point", "VmRSS");
    for (int percent : {10, 25, 50, 75}) {
        const auto sample = at(kMemoryItems * percent / 100);
        std::printf("  %-28s %12s\n", qPrintable(QStringLiteral("after %1 % (item %2)").arg(percent).arg(sample.first)),
                    qPrintable(Mib(sample.second)));
    }
    std::printf("  %-28s %12s\n", qPrintable(QStringLiteral("end (item %1)").arg(last.first)),
                qPrintable(Mib(last.second)));
    std::printf("  %-28s %12s\n", "peak (VmHWM)", qPrintable(Mib(run.peakKiB)));
    if (early.second > 0)
        std::printf("  growth from 10 %% to end: %s (%.1f KiB per item)\n",
                    qPrintable(Mib(last.second - early.second)),
                    double(last.second - early.second) / std::max(1, last.first - early.first));
    return run.ok && !run.rss.isEmpty();
}

} // namespace

// The whole number after `name`, or `otherwise` when there is none from 1 up.
int CountOption(const QStringList &arguments, const QString &name, int otherwise)
{
    const qsizetype at = arguments.indexOf(name);
    bool ok = false;
    const int count = at >= 0 ? arguments.value(at + 1).toInt(&ok) : 0;
    return ok && count > 0 ? count : otherwise;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX"));
    if (!work.isValid()) {
        Fail(QStringLiteral("no temporary folder"));
        return 1;
    }
    if (app.arguments().contains(QStringLiteral("--keep")))
        work.setAutoRemove(false);
    std::printf("velmora-cli: %s\nwork folder: %s\n", VELMORA_CLI_PATH, qPrintable(work.path()));

    SpeedSettings speed;
    // More items show the steady state, where filling and draining the
    // pipeline weigh less.
    speed.items = CountOption(app.arguments(), QStringLiteral("--speed-items"), kDefaultSpeedItems);
    // 0: velmora-cli's default.
    speed.inFlight = CountOption(app.arguments(), QStringLiteral("--in-flight"), 0);
    const bool speedOk = SpeedBenchmark(work.path(), speed);
    std::fflush(stdout);
    const bool throttleOk = ThrottleBenchmark(work.path(), kDefaultSpeedItems);
    std::fflush(stdout);
    const bool shopOk = !app.arguments().contains(QStringLiteral("--whole-shop")) || WholeShopBenchmark(work.path());
    std::fflush(stdout);
    const bool memoryOk = app.arguments().contains(QStringLiteral("--speed-only")) || MemoryBenchmark(work.path());
    std::fflush(stdout);
    return speedOk && throttleOk && shopOk && memoryOk ? 0 : 1;
}
