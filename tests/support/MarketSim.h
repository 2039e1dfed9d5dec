#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The first cool-down of a host that pushes back in the app folders the
// tests make (the program's is 5 s).
constexpr int kTestCoolDownMs = 100;

// marketsim started as its own process on a free port, with the helpers the
// tests use to steer it: faults, the request log, and an app folder whose
// velmora.ini points every endpoint role at it.
class MarketSim
{
public:
    struct Fault
    {
        QString kind;
        QString path;   // regular expression on path and query
        QString host;   // e.g. "127.0.0.2"
        int ms = 0;
        qint64 bytes = 0;
        int times = 0;  // 0: every matching request
        QString to;     // target of a redirect
        QString agent;  // regular expression on the User-Agent header
        int percent = 100; // the share of matching requests, picked by seed
        quint64 seed = 0;
        int rate = 0;   // throttle: requests a second
        int retry = -1; // throttle, unavailable: the Retry-After in seconds
    };

    MarketSim() = default;
    ~MarketSim();

    // Starts the server; an empty rules folder means the repository's rules/,
    // an empty catalog the demo catalog.
    bool Start(const QString &rulesDir = QString(), const QString &catalog = QString());

    // Asks marketsim to stop as a service manager would (SIGTERM) and waits
    // for it: its exit code, or -1 when it did not end normally in time.
    int Stop(int timeoutMs = 5000);

    int Port() const { return m_port; }
    qint64 ProcessId() const { return m_process.processId(); }
    // "http://127.0.0.N:PORT": host 1 serves the rules, 2 is the marketplace,
    // 3 the mall, 4 the item detail host, 5 the picture host. Shops have
    // hosts of their own, see ShopHome().
    QString Host(int n) const;
    QString RulesBase() const { return Host(1) + QStringLiteral("/soft/"); }
    // The velmora.ini that marketsim wrote for its hosts.
    QString IniPath() const;
    // The address that velmora.ini gives an endpoint role, e.g.
    // "MarketItemPage"; empty for a role it does not name.
    QString Endpoint(const char *role) const;

    // Every shop of the catalog as marketsim lists it at /__sim/shops:
    // {"id", "nick", "name", "home", "list", "itemCount", "categories":
    // [{"id", "name", "itemCount"}]}, where "home" is the shop's own host,
    // "http://127.0.1.N:PORT/", and "list" how its pages list the items
    // ("grid", "list", "async", "captcha" or "none").
    QJsonArray Shops();
    // A shop's home address without the closing "/", so that a path can
    // follow ("/search.htm?search=y"); empty for an unknown shop.
    QString ShopHome(const QString &shopId);

    // A fresh app folder with that velmora.ini, the given wait limits and
    // cool-downs from kTestCoolDownMs.
    QString MakeAppFolder(int shortWaitMs = 5000, int longWaitMs = 60000);

    QByteArray Control(const QString &pathAndQuery);
    // Serves the catalog at path from now on (the shops must stay the same).
    bool ReplaceCatalog(const QString &path);
    void AddFault(const Fault &fault);
    void ClearFaults();
    QJsonArray Log();
    void ClearLog();

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    int m_port = 0;
    int m_folders = 0;
};

// A GET of an address on the test thread, for looking at what marketsim serves.
QByteArray HttpGet(const QString &address, int timeoutMs = 10000);

// A rules folder in a temporary directory, filled by the test.
class TempRules
{
public:
    TempRules();
    QString Path() const { return m_dir.path(); }
    // Writes text (UTF-8) or bytes under the folder, creating subfolders.
    void Write(const QString &relativePath, const QByteArray &bytes);

private:
    QTemporaryDir m_dir;
};
