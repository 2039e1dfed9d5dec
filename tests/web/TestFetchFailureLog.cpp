#include "WebTestBase.h"

#include <QLoggingCategory>
#include <QMutex>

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
        EXPECT_EQ(web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm?app_key=1&sign=S"), 1), QString());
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
    web->FetchPagesUtf8({QStringLiteral("file:///etc/passwd http")}, 1, 1);
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
    QMutexLocker lock(&logMutex);
    ASSERT_EQ(webLog.size(), 1);
    EXPECT_TRUE(webLog.first().contains(QLatin1String("refused address")));
}
