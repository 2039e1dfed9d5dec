#include "SimTestSupport.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

TEST(MarketsimProgram, PrintsItsAddressWritesTheEndpointsAndStopsOnTerm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("rules/kavrel")));
    {
        QFile page(dir.filePath(QStringLiteral("rules/kavrel/v.txt")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("4.0");
    }
    const QString ini = dir.filePath(QStringLiteral("app/velmora.ini"));
    QDir().mkpath(dir.filePath(QStringLiteral("app")));

    QProcess process;
    process.start(QStringLiteral(MARKETSIM_BINARY),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalog"), QStringLiteral(MARKETSIM_DEMO_CATALOG),
                   QStringLiteral("--rules"), dir.filePath(QStringLiteral("rules")), QStringLiteral("--write-ini"), ini});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray firstLine;
    for (int i = 0; i < 100 && !firstLine.contains('\n'); ++i) {
        process.waitForReadyRead(100);
        firstLine += process.readAllStandardOutput();
    }
    ASSERT_TRUE(firstLine.endsWith('\n')) << firstLine.constData() << process.readAllStandardError().constData();
    const QString base = QString::fromLatin1(firstLine.trimmed());
    ASSERT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:"))) << qPrintable(base);
    const QString port = base.section(QLatin1Char(':'), -1);
    EXPECT_GT(port.toInt(), 0);

    // The settings file was complete before the address was printed.
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("endpoints"));
    EXPECT_EQ(settings.value(QStringLiteral("RulesServer")).toString(), base);
    EXPECT_EQ(settings.value(QStringLiteral("MarketItemPage")).toString(), QStringLiteral("http://127.0.0.2:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("MarketImageHost")).toString(), QStringLiteral("http://127.0.0.5:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("ApiGateway")).toString(), QStringLiteral("http://127.0.0.8:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("ItemDetailHost")).toString(), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(settings.value(QStringLiteral("WholesaleDomain")).toString(), QStringLiteral("wholesale.invalid"));
    EXPECT_EQ(settings.childKeys().size(), 17);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files).contains(QStringLiteral("velmora.ini")));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files).size(), 1);  // no temporary left

    const FetchResult version = fetch(base + QStringLiteral("/soft/kavrel/v.txt"));
    EXPECT_EQ(version.body, "4.0");
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.5:") + port + QStringLiteral("/img/a.jpg")).status, 200);

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(MarketsimProgram, RefusesABadCatalogWithAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString catalog = dir.filePath(QStringLiteral("catalog.json"));
    {
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"shops": [], "items": []})");
    }
    QProcess process;
    process.start(QStringLiteral(MARKETSIM_BINARY),
                  {QStringLiteral("--catalog"), catalog, QStringLiteral("--rules"), dir.path()});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const QString message = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(message.contains(catalog)) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("\"shops\" is empty"))) << qPrintable(message);
}

TEST(MarketsimProgram, TakenPortIsReported)
{
    SimInstance first;
    ASSERT_TRUE(first.ok());
    QTemporaryDir dir;
    QProcess process;
    process.start(QStringLiteral(MARKETSIM_BINARY),
                  {QStringLiteral("--port"), QString::number(first.port()), QStringLiteral("--catalog"),
                   QStringLiteral(MARKETSIM_DEMO_CATALOG), QStringLiteral("--rules"), dir.path()});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().contains("cannot listen"));
}
