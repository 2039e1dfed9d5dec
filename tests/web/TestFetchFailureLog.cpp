#include "WebTestBase.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>

using namespace velmora;

namespace {

// The velmora.web messages written while a test runs.
QMutex logMutex;
QStringList webLog;
QtMessageHandler previousHandler = nullptr;

void Capture(QtMsgType type, const QMessageLogContext &where, const QString &text)
{
    if (where.category && QLatin1String(where.category) == QLatin1String("velmora.web")) {
        QMutexLocker lock(&logMutex);
        webLog << text;
        return;
    }
    previousHandler(type, where, text);
}

} // namespace

// Every failed request is logged with why it failed, and never with its
// query, which may carry signed credentials.
TEST_F(WebTest, FailedRequestsAreLoggedWithTheirReason)
{
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.web.debug=true"));
    previousHandler = qInstallMessageHandler(Capture);
    const struct {
        const char *kind;
        const char *reason;
    } cases[] = {
        {"stall", "timed out"},
        {"500", "error status 500"},
        {"reset", "network error"},
        {"big", "over the size cap"},
    };
    context->config.limits.MaxBodyBytes = 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        sim->ClearFaults();
        MarketSim::Fault fault;
        fault.kind = QString::fromLatin1(c.kind);
        fault.path = QStringLiteral("plain");
        sim->AddFault(fault);
        {
            QMutexLocker lock(&logMutex);
            webLog.clear();
        }
        EXPECT_EQ(web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm?app_key=1&sign=S"), WaitMode::Long).text, QString());
        QMutexLocker lock(&logMutex);
        ASSERT_EQ(webLog.size(), 1) << webLog.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(webLog.first().contains(QLatin1String(c.reason))) << webLog.first().toStdString();
        EXPECT_TRUE(webLog.first().contains(QLatin1String("kavrel/plain.htm")));
        EXPECT_FALSE(webLog.first().contains(QLatin1String("sign"))) << webLog.first().toStdString();
    }
    // Addresses that are never sent say so too.
    {
        QMutexLocker lock(&logMutex);
        webLog.clear();
    }
    web->FetchPages({QStringLiteral("file:///etc/passwd http")}, WaitMode::Long, 1, PageText::Utf8);
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
    QMutexLocker lock(&logMutex);
    ASSERT_EQ(webLog.size(), 1);
    EXPECT_TRUE(webLog.first().contains(QLatin1String("refused address")));
}

TEST(WebConfigFile, ASettingsFileIsReadWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray text;
        bool error;
        const char *rulesServer;
    } cases[] = {
        {"good", "[endpoints]\nRulesServer=http://127.0.0.1:9\n", false, "http://127.0.0.1:9"},
        {"empty", "", false, "https://rules.velmora.example"},
        // One unterminated quote, which would swallow the lines after it.
        {"quote", "[endpoints]\nMarketDomain=\"127.0.0.2\nRulesServer=http://127.0.0.1:9\n", true,
         "https://rules.velmora.example"},
        {"no key", "[endpoints]\nRulesServer http://127.0.0.1:9\n", true, "https://rules.velmora.example"},
        {"open section", "[endpoints\nRulesServer=http://127.0.0.1:9\n", true, "https://rules.velmora.example"},
        // Comments, CR LF and quoted values with escaped quotes are fine.
        {"fine", "; ours\r\n[endpoints]\r\nRulesServer=\"http://127.0.0.1:9\"\r\nMarketDomain=\"a\\\"b\"\r\n", false,
         "http://127.0.0.1:9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        const velmora::WebConfig config = velmora::WebConfig::Load(path);
        EXPECT_EQ(!config.loadError.isEmpty(), c.error) << config.loadError.toStdString();
        EXPECT_EQ(config.endpoints.RulesServer, QString::fromLatin1(c.rulesServer));
    }
    // A folder where the file should be cannot be read either; no file is fine.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(velmora::WebConfig::Load(folder).loadError.isEmpty());
    EXPECT_TRUE(velmora::WebConfig::Load(dir.filePath(QStringLiteral("none.ini"))).loadError.isEmpty());
}
