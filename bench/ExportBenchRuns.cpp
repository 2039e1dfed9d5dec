/*
 * Runs the export benchmark's pieces: it builds a catalog by cloning one demo item under new
 * numeric ids, writes address lists, launches velmora-cli headless and watches it, then compares
 * two runs' outputs and counts logged requests. CliWatch holds the process inside a local event
 * loop. Progress lines on standard error set the export's start time and current item. A timer
 * reads /proc status files for the resident size and peaks of the process and its descendants.
 * RunCli and RunExport wrap the watch and judge success by exit code.
 */
#include "ExportBenchRuns.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace exportbench {

void Fail(const QString &text)
{
    std::fprintf(stderr, "bench_export: %s\n", qPrintable(text));
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Fails on an open error or a short write.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

std::optional<QStringList> WriteCatalog(const QString &path, int count, bool small, qint64 firstId)
{
    QJsonParseError error;
    // The demo catalog's path is fixed at build time through VELMORA_SOURCE_DIR.
    QJsonDocument demo = QJsonDocument::fromJson(
        ReadFile(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json")), &error);
    if (demo.isNull()) {
        Fail(QStringLiteral("demo catalog: ") + error.errorString());
        return std::nullopt;
    }
    QJsonObject root = demo.object();
    QJsonArray items = root.value(QStringLiteral("items")).toArray();
    QByteArray templateJson;
    // The loop does not break, so if several items carry the template id, the last one is used.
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
        // Replacing the id text across the whole JSON also renames every string holding it, such
        // as picture names, so each copy's names are new; with firstId 9000000000 and i 2 the id
        // becomes "9000000002".
        json.replace(kTemplateItem.toLatin1(), id.toLatin1());
        QJsonObject item = QJsonDocument::fromJson(json).object();
        if (small) {
            item.insert(QStringLiteral("pictures"),
                        QJsonArray{QStringLiteral("i%1_1.jpg").arg(id), QStringLiteral("i%1_2.png").arg(id)});
            QJsonArray props = item.value(QStringLiteral("skuProps")).toArray();
            // QJsonArray and QJsonObject values are copies, so each edited level is written back
            // with replace or insert, innermost first.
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
        // New items are appended after the demo's own, so the catalog holds the demo items plus
        // count copies.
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

bool WriteList(const QString &path, const Sim &sim, const QStringList &ids)
{
    // Item addresses are ASCII, so this is also the GBK text the import reads.
    QByteArray text;
    for (const QString &id : ids)
        text += sim.ItemAddress(id).toLatin1() + "\r\n";
    return WriteFile(path, text);
}

qint64 StatusKiB(qint64 pid, const char *key)
{
    // Linux only; a process that has already exited makes the open fail and yields -1.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

namespace {

// The processes started by pid, and theirs (the browser's, say).
QList<qint64> Descendants(qint64 pid)
{
    QList<qint64> found;
    // Children are listed per thread under task/<tid>/children, so every thread of pid is read.
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        for (const QByteArray &child : ReadFile(tasks.next() + QStringLiteral("/children")).split(' ')) {
            const qint64 id = child.trimmed().toLongLong();
            // The contains check stops a pid reached through two threads from being added, and
            // walked, twice.
            if (id > 0 && !found.contains(id))
                found << id << Descendants(id);
        }
    }
    return found;
}

// One velmora-cli process, watched: its progress lines on standard error
// mark the export's start and its items, and its resident size (and its
// children's peaks) is sampled as it runs.
class CliWatch
{
public:
    CliWatch(RunResult &result) : m_result(result) {}

    void Run(const QStringList &args)
    {
        m_cli.setProgram(QStringLiteral(VELMORA_CLI_PATH));
        m_cli.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen platform and no WebEngine sandbox let the CLI and its browser run without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_cli.setProcessEnvironment(env);
        QEventLoop loop;
        QTimer sampler;
        QTimer deadline;
        QObject::connect(&m_cli, &QProcess::readyReadStandardError, [this] { ReadProgress(); });
        // A kill by the deadline also ends in finished, so the loop quits on every path once the
        // process is running.
        QObject::connect(&m_cli, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&sampler, &QTimer::timeout, [this] { Sample(); });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [this] {
            Fail(QStringLiteral("velmora-cli did not end in time"));
            m_cli.kill();
        });
        // The clock starts before the process, so totalMs includes start-up.
        m_clock.start();
        m_cli.start();
        // On a failed start the result keeps exitCode -1, which RunCli reports as a failure.
        if (!m_cli.waitForStarted(10000)) {
            Fail(QStringLiteral("velmora-cli did not start"));
            return;
        }
        m_pid = m_cli.processId();
        sampler.start(kRssSampleMs);
        // Fifteen minutes.
        deadline.start(900000);
        loop.exec();
        sampler.stop();
        m_result.totalMs = double(m_clock.elapsed());
        // With exit at 12000 ms and the first export marker at 3000 ms, exportMs is 9000; without
        // a marker it equals totalMs.
        m_result.exportMs = m_exportStart >= 0 ? m_result.totalMs - double(m_exportStart) : m_result.totalMs;
        // A crash or kill is recorded as -1 rather than whatever exit code the process left.
        m_result.exitCode = m_cli.exitStatus() == QProcess::NormalExit ? m_cli.exitCode() : -1;
        m_result.stdoutText = QString::fromUtf8(m_cli.readAllStandardOutput()).trimmed();
        // Each descendant's own highest peak is summed, so the total can exceed any one moment's
        // combined use.
        for (const qint64 peak : std::as_const(m_childPeaks))
            m_result.childPeakKiB += peak;
    }

private:
    void Sample()
    {
        // m_pid stays 0 until the process has started.
        if (m_pid <= 0)
            return;
        const qint64 rss = StatusKiB(m_pid, "VmRSS:");
        // A zero or -1 reading, as from a process that has gone, adds no sample.
        if (rss > 0)
            m_result.rss.append({m_currentItem, rss});
        // std::max keeps the last good peak when the read fails with -1.
        m_result.peakKiB = std::max(m_result.peakKiB, StatusKiB(m_pid, "VmHWM:"));
        for (const qint64 child : Descendants(m_pid))
            m_childPeaks[child] = std::max(m_childPeaks.value(child), StatusKiB(child, "VmHWM:"));
    }

    void ReadProgress()
    {
        static const QRegularExpression itemProgress(QStringLiteral("正在下载第(\\d+)件商品"));
        // Output is buffered, and an unfinished last line stays in m_pending until its newline
        // arrives.
        m_pending += m_cli.readAllStandardError();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            m_result.slowDownLines += line.contains(QLatin1String("asked to slow down")) ? 1 : 0;
            // The export's start is whichever comes first: the start text or an item progress
            // line.
            if (m_exportStart < 0 && line.contains(QStringLiteral("开始下载商品内容")))
                m_exportStart = m_clock.elapsed();
            const auto m = itemProgress.match(line);
            if (!m.hasMatch())
                continue;
            if (m_exportStart < 0)
                m_exportStart = m_clock.elapsed();
            const int item = m.captured(1).toInt();
            // A new item number triggers an immediate sample, labelled with that item.
            if (item != m_currentItem) {
                m_currentItem = item;
                Sample(); // a sample at every item boundary too, cheap
            }
        }
    }

    // A reference: the RunResult must outlive the watch, as the local in RunCli does.
    RunResult &m_result;
    QProcess m_cli;
    QElapsedTimer m_clock;
    qint64 m_pid = 0;
    qint64 m_exportStart = -1;
    // Samples taken before any progress line, during start-up and import, carry item 0.
    int m_currentItem = 0;
    QByteArray m_pending;
    QMap<qint64, qint64> m_childPeaks;
};

} // namespace

RunResult RunCli(const QStringList &args, bool mayMissSome)
{
    RunResult result;
    CliWatch(result).Run(args);
    // Exit code 3 passes only with mayMissSome; -1 from a crash, kill or failed start never
    // passes.
    result.ok = result.exitCode == 0 || (mayMissSome && result.exitCode == 3);
    if (!result.ok)
        Fail(QStringLiteral("velmora-cli exited with %1: %2").arg(result.exitCode).arg(result.stdoutText));
    return result;
}

RunResult RunExport(const QString &appFolder, const QStringList &lists, const QString &csv, int maxInFlight,
                    bool mayMissSome)
{
    // --app-folder goes before the export subcommand.
    QStringList args{QStringLiteral("--app-folder"), appFolder, QStringLiteral("export")};
    for (const QString &list : lists)
        args << QStringLiteral("--list") << list;
    args << QStringLiteral("--csv") << csv << QStringLiteral("--layout") << QStringLiteral("5x");
    // A value of zero or less leaves the flag out.
    if (maxInFlight > 0)
        args << QStringLiteral("--max-in-flight") << QString::number(maxInFlight);
    return RunCli(args, mayMissSome);
}

bool SetWebKeys(const QString &appFolder, const QMap<QString, QString> &keys)
{
    QSettings ini(appFolder + QStringLiteral("/velmora.ini"), QSettings::IniFormat);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (it.value().isEmpty())
            ini.remove(QStringLiteral("web/") + it.key());
        else
            ini.setValue(QStringLiteral("web/") + it.key(), it.value());
    }
    ini.sync();
    // The status is read after sync so write errors show.
    return ini.status() == QSettings::NoError;
}

int LinesIn(const QString &path)
{
    const QByteArray text = ReadFile(path).trimmed();
    // Trimming drops a final newline: "a\nb\n" becomes "a\nb", one newline plus one gives 2; an
    // empty file gives 0.
    return text.isEmpty() ? 0 : int(text.count('\n')) + 1;
}

// Every file below `folder`, by path relative to it.
QMap<QString, QString> FilesBelow(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keying by relative path lets the maps of two different folders be compared by key.
        files.insert(base.relativeFilePath(path), path);
    }
    return files;
}

// The upload file as text with its own folder replaced by a fixed name.
QString UploadText(const QString &csv, const QString &folder)
{
    const QByteArray bytes = ReadFile(csv);
    // The upload file is read as UTF-16LE; the folder is replaced in both native and forward-slash
    // forms.
    QString text = QStringDecoder(QStringDecoder::Utf16LE)(bytes);
    text.replace(QDir::toNativeSeparators(folder), QStringLiteral("<FOLDER>"));
    return text.replace(folder, QStringLiteral("<FOLDER>"));
}

bool SameOutputs(const QString &folderA, const QString &folderB, QStringList *differences)
{
    const QString csvA = folderA + QStringLiteral("/items.csv");
    const QString csvB = folderB + QStringLiteral("/items.csv");
    // At most one upload difference is reported, the first of the three checks that fails.
    if (!QFile::exists(csvA) || !QFile::exists(csvB))
        differences->append(QStringLiteral("an upload file is missing"));
    else if (UploadText(csvA, folderA) != UploadText(csvB, folderB))
        differences->append(QStringLiteral("the upload files differ"));
    else if (ReadFile(csvA).size() != ReadFile(csvB).size())
        differences->append(QStringLiteral("the upload files differ in length"));

    const QMap<QString, QString> filesA = FilesBelow(folderA + QStringLiteral("/items"));
    const QMap<QString, QString> filesB = FilesBelow(folderB + QStringLiteral("/items"));
    // Only the first folder is checked for emptiness.
    if (filesA.isEmpty())
        differences->append(QStringLiteral("the picture folder is empty"));
    if (filesA.keys() != filesB.keys())
        differences->append(QStringLiteral("the picture folders hold different files (%1 and %2)")
                                .arg(filesA.size())
                                .arg(filesB.size()));
    for (auto it = filesA.cbegin(); it != filesA.cend(); ++it) {
        const QString other = filesB.value(it.key());
        // Files absent from the second folder are skipped here; the key comparison above reports
        // them.
        if (!other.isEmpty() && ReadFile(it.value()) != ReadFile(other))
            differences->append(QStringLiteral("picture %1 differs").arg(it.key()));
    }
    return differences->isEmpty();
}

RequestCounts CountRequests(const QByteArray &logJson, const QStringList &ids)
{
    RequestCounts counts;
    const QJsonArray entries = QJsonDocument::fromJson(logJson).array();
    // Entries before the first one whose path or query contains an exported id are skipped; after
    // that every entry counts.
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
            // Keyed by the last path segment, so "/soft/a/rules.htm" counts under "rules.htm".
            ++counts.rulePagePaths[path.section(QLatin1Char('/'), -1)];
        } else {
            ++counts.other;
        }
    }
    return counts;
}

QString Mib(qint64 kib)
{
    // 1536 KiB gives "1.5 MiB".
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString LoadAverage()
{
    // The first three fields of /proc/loadavg, the 1, 5 and 15 minute averages; empty if the file
    // cannot be read.
    return QString::fromLatin1(ReadFile(QStringLiteral("/proc/loadavg"))).section(QLatin1Char(' '), 0, 2);
}

} // namespace exportbench
