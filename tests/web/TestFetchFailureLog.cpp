/*
 * Checks that failed web requests leave one log line each, and that settings files are loaded
 * whole or refused with a reason. Capture routes messages of the velmora.web category into webLog
 * under logMutex and passes every other message on to the handler that was installed before it.
 * The logging test installs Capture, clears webLog before each request and reads it afterwards,
 * then puts the earlier handler and the filter rules back. The two settings tests write small
 * files to a temporary folder, load each one and compare loadError and the values read with each
 * table row.
 */
#include "WebTestBase.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>

using namespace velmora;

namespace {

// The velmora.web messages written while a test runs.
QMutex logMutex;
// Filled by Capture from whichever thread logs, and read by the test afterwards, so every access
// holds logMutex.
QStringList webLog;
QtMessageHandler previousHandler = nullptr;

// Keeps velmora.web messages and does not print them; any other category goes on to
// previousHandler, so it must be installed only through qInstallMessageHandler with the result
// stored there.
void Capture(QtMsgType type, const QMessageLogContext &where, const QString &text)
{
    // A message context can carry no category, so the null check comes before the comparison.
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
    // Turns on debug output for the category so that messages at that level reach Capture instead
    // of being filtered out.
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
    // With a 1024-byte cap, the "big" fault's body is over the limit and the request fails for
    // that reason.
    context->config.limits.MaxBodyBytes = 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        sim->ClearFaults();
        // Only kind and path are set; the fault applies to request paths that match "plain", and
        // its other fields keep their defaults.
        MarketSim::Fault fault;
        fault.kind = QString::fromLatin1(c.kind);
        fault.path = QStringLiteral("plain");
        sim->AddFault(fault);
        {
            QMutexLocker lock(&logMutex);
            webLog.clear();
        }
        // The query carries a sign parameter; every fault makes the fetch fail, so the page text
        // comes back empty.
        EXPECT_EQ(web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm?app_key=1&sign=S"), WaitMode::Long).text, QString());
        QMutexLocker lock(&logMutex);
        // One line per failing fetch; if the count is wrong, the joined log shows what was
        // written.
        ASSERT_EQ(webLog.size(), 1) << webLog.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(webLog.first().contains(QLatin1String(c.reason))) << webLog.first().toStdString();
        EXPECT_TRUE(webLog.first().contains(QLatin1String("kavrel/plain.htm")));
        // The path may be logged, but the query with its signature must not be.
        EXPECT_FALSE(webLog.first().contains(QLatin1String("sign"))) << webLog.first().toStdString();
    }
    // Addresses that are never sent say so too.
    {
        QMutexLocker lock(&logMutex);
        webLog.clear();
    }
    // This address has a file scheme and trailing text, so it is refused before anything is sent.
    web->FetchPages({QStringLiteral("file:///etc/passwd http")}, WaitMode::Long, 1, PageText::Utf8);
    // The handler and filter rules are restored before the last assertions, so a failing ASSERT
    // cannot skip restoring them.
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
    QMutexLocker lock(&logMutex);
    ASSERT_EQ(webLog.size(), 1);
    EXPECT_TRUE(webLog.first().contains(QLatin1String("refused address")));
}

// A file with any syntax error sets loadError and leaves every endpoint at its default, even keys
// that came before the error; an empty file is no error.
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
        // An error shows up only as a non-empty loadError; Load still returns a config with
        // defaults.
        EXPECT_EQ(!config.loadError.isEmpty(), c.error) << config.loadError.toStdString();
        EXPECT_EQ(config.endpoints.RulesServer, QString::fromLatin1(c.rulesServer));
    }
    // A folder where the file should be cannot be read either; no file is fine.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    // A folder named like a settings file cannot be read as one, so it gives an error, while a
    // missing file gives only defaults.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(velmora::WebConfig::Load(folder).loadError.isEmpty());
    EXPECT_TRUE(velmora::WebConfig::Load(dir.filePath(QStringLiteral("none.ini"))).loadError.isEmpty());
}

// The pace keys of [web]: each read in its range, anything else refused with
// its name; absent ones keep their defaults.
TEST(WebConfigFile, PaceKeysAreReadInTheirRanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    using velmora::WebLimits;
    // When error is empty, the line must load cleanly and field must hold value; otherwise the
    // message must name the key and value is not checked.
    const struct {
        const char *line;
        const char *error; // what the error names; empty when none
        // A pointer to member lets one loop check any int field of WebLimits.
        int WebLimits::*field;
        int value;
    } cases[] = {
        {"MaxInFlightPerHost=1", "", &WebLimits::MaxInFlightPerHost, 1},
        {"MaxInFlightPerHost=6", "", &WebLimits::MaxInFlightPerHost, 6},
        {"MaxInFlightPerHost=7", "MaxInFlightPerHost takes a whole number from 1 to 6", &WebLimits::MaxInFlightPerHost, 6},
        {"MaxInFlightPerHost=0", "MaxInFlightPerHost", &WebLimits::MaxInFlightPerHost, 6},
        {"MaxInFlight=1", "", &WebLimits::MaxInFlight, 1},
        {"MaxInFlight=40", "", &WebLimits::MaxInFlight, 40},
        {"MaxInFlight=0", "MaxInFlight takes a whole number from 1 up", &WebLimits::MaxInFlight, 16},
        {"CoolDownMs=20", "", &WebLimits::CoolDownMs, 20},
        {"CoolDownMs=soon", "CoolDownMs", &WebLimits::CoolDownMs, 5000},
        {"CoolDownMaxMs=900", "", &WebLimits::CoolDownMaxMs, 900},
        {"ResetsInARow=0", "ResetsInARow", &WebLimits::ResetsInARow, 3},
        {"CleanAnswersToGrow=2", "", &WebLimits::CleanAnswersToGrow, 2},
        {"CoolDownsPerRequest=0", "", &WebLimits::CoolDownsPerRequest, 0},
        {"BackOff=0", "", &WebLimits::BackOff, 0},
        {"BackOff=2", "BackOff takes a whole number from 0 to 1", &WebLimits::BackOff, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A file of its own each: settings files are cached by name.
        const QString path = dir.filePath(QString::fromLatin1(c.line).replace(QLatin1Char('='), QLatin1Char('_'))
                                          + QStringLiteral(".ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[web]\n") + c.line + "\n");
        file.close();
        const velmora::WebConfig config = velmora::WebConfig::Load(path);
        EXPECT_EQ(config.loadError.isEmpty(), *c.error == 0) << config.loadError.toStdString();
        // Contains with an empty string is always true, so this check counts only for rows that
        // expect an error.
        EXPECT_TRUE(config.loadError.contains(QLatin1String(c.error))) << config.loadError.toStdString();
        if (!*c.error) {
            EXPECT_EQ(config.limits.*c.field, c.value);
        }
    }
    // A missing file yields the defaults, which the pace tests rely on too.
    const WebLimits defaults = velmora::WebConfig::Load(dir.filePath(QStringLiteral("none.ini"))).limits;
    EXPECT_EQ(defaults.MaxInFlightPerHost, 6);
    EXPECT_EQ(defaults.MaxInFlight, 16);
    EXPECT_EQ(defaults.CoolDownMs, 5000);
    EXPECT_EQ(defaults.CoolDownMaxMs, 120000);
    EXPECT_EQ(defaults.ResetsInARow, 3);
    EXPECT_EQ(defaults.CleanAnswersToGrow, 20);
    EXPECT_EQ(defaults.CoolDownsPerRequest, 5);
    EXPECT_EQ(defaults.BackOff, 1);
}
