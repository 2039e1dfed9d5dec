// End-to-end export benchmark: velmora-cli exporting from marketsim.
//
// Speed: a catalog of items with 12 distinct pictures each, served with a
// fixed latency on every answer, is exported twice into folders whose paths
// have the same length: once with the default number of picture downloads in
// flight and once with one at a time. Both runs must write the same upload
// file (apart from the folder path it names) and the same picture files.
// The time of the export phase per item is reported for both, with their
// ratio and the request counts that explain it.
//
// Memory: one export of as many small items as one address list file takes,
// without latency, while the CLI's resident size is sampled every 200 ms.
// A run that keeps nothing per item shows the same size at 10 % of the items
// as at the end.
//
// Exits 1 when the two speed runs wrote different outputs or a run failed.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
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
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Items of the speed runs unless --speed-items says otherwise.
constexpr int kDefaultSpeedItems = 20;
constexpr int kSpeedLatencyMs = 30;
constexpr double kSpeedGoal = 6.0;
// One address list file holds at most this many addresses; the export reads
// its list only through the import, so this is the largest single run.
constexpr int kMemoryItems = 2000;
// The import takes at most this many addresses per list file.
constexpr int kListFileLimit = 1000;
constexpr int kRssSampleMs = 200;
const QString kTemplateItem = QStringLiteral("701356284501");

void Fail(const QString &text)
{
    std::fprintf(stderr, "bench_export: %s\n", qPrintable(text));
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The demo catalog with `count` items added, each a copy of the demo's
// twelve-picture item under its own id, so every picture name is new.
// A small item keeps two main pictures, no property pictures and a
// description without pictures.
std::optional<QStringList> WriteCatalog(const QString &path, int count, bool small, qint64 firstId)
{
    QJsonParseError error;
    QJsonDocument demo = QJsonDocument::fromJson(
        ReadFile(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json")), &error);
    if (demo.isNull()) {
        Fail(QStringLiteral("demo catalog: ") + error.errorString());
        return std::nullopt;
    }
    QJsonObject root = demo.object();
    QJsonArray items = root.value(QStringLiteral("items")).toArray();
    QByteArray templateJson;
    for (const QJsonValue &item : items) {
        if (item.toObject().value(QStringLiteral("id")).toString() == kTemplateItem)
            templateJson = QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact);
    }
    if (templateJson.isEmpty()) {
        Fail(QStringLiteral("demo catalog has no item ") + kTemplateItem);
        return std::nullopt;
    }
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(firstId + i);
        QByteArray json = templateJson;
        json.replace(kTemplateItem.toLatin1(), id.toLatin1());
        QJsonObject item = QJsonDocument::fromJson(json).object();
        if (small) {
            item.insert(QStringLiteral("pictures"),
                        QJsonArray{QStringLiteral("i%1_1.jpg").arg(id), QStringLiteral("i%1_2.png").arg(id)});
            QJsonArray props = item.value(QStringLiteral("skuProps")).toArray();
            for (qsizetype p = 0; p < props.size(); ++p) {
                QJsonObject prop = props.at(p).toObject();
                QJsonArray values = prop.value(QStringLiteral("values")).toArray();
                for (qsizetype v = 0; v < values.size(); ++v) {
                    QJsonObject value = values.at(v).toObject();
                    value.remove(QStringLiteral("picture"));
                    values.replace(v, value);
                }
                prop.insert(QStringLiteral("values"), values);
                props.replace(p, prop);
            }
            item.insert(QStringLiteral("skuProps"), props);
            item.insert(QStringLiteral("description"), QStringLiteral("<p>纯棉斜纹,亲肤透气.</p>"));
        }
        items.append(item);
        ids.append(id);
    }
    root.insert(QStringLiteral("items"), items);
    if (!WriteFile(path, QJsonDocument(root).toJson(QJsonDocument::Compact))) {
        Fail(QStringLiteral("cannot write ") + path);
        return std::nullopt;
    }
    return ids;
}

// marketsim on a free loopback port, for the lifetime of this object.
class Sim
{
public:
    ~Sim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool Start(const QString &catalog, const QString &appFolder, int latencyMs)
    {
        QDir().mkpath(appFolder);
        m_process.setProgram(QStringLiteral(MARKETSIM_PATH));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalog"), catalog,
                                QStringLiteral("--rules"), QStringLiteral(VELMORA_SOURCE_DIR "/rules"),
                                QStringLiteral("--write-ini"), appFolder + QStringLiteral("/velmora.ini"),
                                QStringLiteral("--latency"), QString::number(latencyMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            Fail(QStringLiteral("marketsim did not start"));
            return false;
        }
        // The first line is the base address; the settings file is written
        // before it.
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        m_base = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_base.startsWith(QLatin1String("http://"))) {
            Fail(QStringLiteral("marketsim printed no base address"));
            return false;
        }
        m_port = m_base.section(QLatin1Char(':'), -1);
        return true;
    }

    QString ItemAddress(const QString &id) const
    {
        return QStringLiteral("http://127.0.0.2:%1/item.htm?id=%2").arg(m_port, id);
    }

    // A control request; these are answered without the latency.
    QByteArray Control(const QString &pathAndQuery)
    {
        QNetworkRequest request(QUrl(m_base + pathAndQuery));
        QNetworkReply *reply = m_net.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        return body;
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_net;
    QString m_base;
    QString m_port;
};

bool WriteList(const QString &path, const Sim &sim, const QStringList &ids)
{
    // Item addresses are ASCII, so this is also the GBK text the import reads.
    QByteArray text;
    for (const QString &id : ids)
        text += sim.ItemAddress(id).toLatin1() + "\r\n";
    return WriteFile(path, text);
}

struct RunResult
{
    bool ok = false;
    int exitCode = -1;
    double totalMs = 0;   // process start to exit: start-up, import, export
    double exportMs = 0;  // from the export's first progress text to exit
    // Resident size samples (KiB) with the item being worked on then.
    QList<QPair<int, qint64>> rss;
    qint64 peakKiB = 0;   // VmHWM read just before the end
    QString stdoutText;
};

qint64 StatusKiB(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

RunResult RunExport(const QString &appFolder, const QStringList &lists, const QString &csv, int maxInFlight)
{
    RunResult result;
    QProcess cli;
    cli.setProgram(QStringLiteral(VELMORA_CLI_PATH));
    QStringList args{QStringLiteral("--app-folder"), appFolder, QStringLiteral("export")};
    for (const QString &list : lists)
        args << QStringLiteral("--list") << list;
    args << QStringLiteral("--csv") << csv << QStringLiteral("--layout") << QStringLiteral("5x");
    if (maxInFlight > 0)
        args << QStringLiteral("--max-in-flight") << QString::number(maxInFlight);
    cli.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);

    static const QRegularExpression itemProgress(QStringLiteral("正在下载第(\\d+)件商品"));
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer sampler;
    QTimer deadline;
    qint64 exportStart = -1;
    int currentItem = 0;
    QByteArray pending;
    qint64 pid = 0;

    const auto sample = [&] {
        if (pid <= 0)
            return;
        const qint64 rss = StatusKiB(pid, "VmRSS:");
        if (rss > 0)
            result.rss.append({currentItem, rss});
        const qint64 hwm = StatusKiB(pid, "VmHWM:");
        if (hwm > 0)
            result.peakKiB = std::max(result.peakKiB, hwm);
    };
    QObject::connect(&cli, &QProcess::readyReadStandardError, [&] {
        pending += cli.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (exportStart < 0 && line.contains(QStringLiteral("开始下载商品内容")))
                exportStart = clock.elapsed();
            const auto m = itemProgress.match(line);
            if (m.hasMatch()) {
                const int item = m.captured(1).toInt();
                if (exportStart < 0)
                    exportStart = clock.elapsed();
                if (item != currentItem) {
                    currentItem = item;
                    sample();  // a sample at every item boundary too, cheap
                }
            }
        }
    });
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&sampler, &QTimer::timeout, sample);
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        Fail(QStringLiteral("export did not end in time"));
        cli.kill();
    });

    clock.start();
    cli.start();
    if (!cli.waitForStarted(10000)) {
        Fail(QStringLiteral("velmora-cli did not start"));
        return result;
    }
    pid = cli.processId();
    sampler.start(kRssSampleMs);
    deadline.start(480000);
    loop.exec();
    sampler.stop();
    result.totalMs = double(clock.elapsed());
    result.exportMs = exportStart >= 0 ? result.totalMs - double(exportStart) : result.totalMs;
    result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.stdoutText = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
    result.ok = result.exitCode == 0;
    if (!result.ok)
        Fail(QStringLiteral("velmora-cli exited with %1: %2").arg(result.exitCode).arg(result.stdoutText));
    return result;
}

// Every file below `folder`, by path relative to it.
QMap<QString, QString> FilesBelow(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), path);
    }
    return files;
}

// The upload file as text with its own folder replaced by a fixed name.
QString UploadText(const QString &csv, const QString &folder)
{
    const QByteArray bytes = ReadFile(csv);
    QString text = QStringDecoder(QStringDecoder::Utf16LE)(bytes);
    text.replace(QDir::toNativeSeparators(folder), QStringLiteral("<FOLDER>"));
    return text.replace(folder, QStringLiteral("<FOLDER>"));
}

bool SameOutputs(const QString &folderA, const QString &folderB, QStringList *differences)
{
    const QString csvA = folderA + QStringLiteral("/items.csv");
    const QString csvB = folderB + QStringLiteral("/items.csv");
    if (!QFile::exists(csvA) || !QFile::exists(csvB))
        differences->append(QStringLiteral("an upload file is missing"));
    else if (UploadText(csvA, folderA) != UploadText(csvB, folderB))
        differences->append(QStringLiteral("the upload files differ"));
    else if (ReadFile(csvA).size() != ReadFile(csvB).size())
        differences->append(QStringLiteral("the upload files differ in length"));

    const QMap<QString, QString> filesA = FilesBelow(folderA + QStringLiteral("/items"));
    const QMap<QString, QString> filesB = FilesBelow(folderB + QStringLiteral("/items"));
    if (filesA.isEmpty())
        differences->append(QStringLiteral("the picture folder is empty"));
    if (filesA.keys() != filesB.keys())
        differences->append(QStringLiteral("the picture folders hold different files (%1 and %2)")
                                .arg(filesA.size())
                                .arg(filesB.size()));
    for (auto it = filesA.cbegin(); it != filesA.cend(); ++it) {
        const QString other = filesB.value(it.key());
        if (!other.isEmpty() && ReadFile(it.value()) != ReadFile(other))
            differences->append(QStringLiteral("picture %1 differs").arg(it.key()));
    }
    return differences->isEmpty();
}

// Requests of one export, by kind, counted from the first request that
// names one of the exported items (the start-up's requests come before).
struct RequestCounts
{
    int api = 0;
    int rulePages = 0;
    int pictures = 0;
    int other = 0;
    QMap<QString, int> rulePagePaths;
};

RequestCounts CountRequests(const QByteArray &logJson, const QStringList &ids)
{
    RequestCounts counts;
    const QJsonArray entries = QJsonDocument::fromJson(logJson).array();
    bool started = false;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        const QString query = entry.value(QStringLiteral("query")).toString();
        if (!started) {
            for (const QString &id : ids) {
                if (query.contains(id) || path.contains(id)) {
                    started = true;
                    break;
                }
            }
            if (!started)
                continue;
        }
        if (path == QLatin1String("/router/rest")) {
            ++counts.api;
        } else if (path.startsWith(QLatin1String("/img/"))) {
            ++counts.pictures;
        } else if (path.startsWith(QLatin1String("/soft/"))) {
            ++counts.rulePages;
            ++counts.rulePagePaths[path.section(QLatin1Char('/'), -1)];
        } else {
            ++counts.other;
        }
    }
    return counts;
}

QString Mib(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString LoadAverage()
{
    return QString::fromLatin1(ReadFile(QStringLiteral("/proc/loadavg"))).section(QLatin1Char(' '), 0, 2);
}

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
    pair.serial = RunExport(app, {list}, serialFolder + QStringLiteral("/items.csv"), 1);
    pair.serialCounts = CountRequests(sim.Control(QStringLiteral("/__sim/log")), ids);
    pair.same = pair.parallel.ok && pair.serial.ok
        && SameOutputs(parallelFolder, serialFolder, &pair.differences);
    return pair;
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
    const QByteArray width = speed.inFlight > 0 ? QByteArray::number(speed.inFlight) : QByteArray("6 (default)");
    row(kSpeedLatencyMs, width.constData(), slow->parallel);
    row(kSpeedLatencyMs, "1", slow->serial);
    row(0, width.constData(), fast->parallel);
    row(0, "1", fast->serial);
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

    // Where the time goes.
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
    const bool memoryOk = app.arguments().contains(QStringLiteral("--speed-only")) || MemoryBenchmark(work.path());
    std::fflush(stdout);
    return speedOk && memoryOk ? 0 : 1;
}
