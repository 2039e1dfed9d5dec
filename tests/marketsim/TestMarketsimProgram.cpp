#include "GbkText.h"
#include "MarketSim.h"
#include "SimTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

TEST(MarketsimProgram, TestHelperFindsTheShopHosts)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QJsonArray shops = sim.Shops();
    ASSERT_EQ(shops.size(), 6);
    for (int k = 0; k < shops.size(); ++k) {
        const QString id = shops[k][QStringLiteral("id")].toString();
        SCOPED_TRACE(id.toStdString());
        const QString home = sim.ShopHome(id);
        EXPECT_EQ(home, QStringLiteral("http://127.0.1.%1:%2").arg(k + 1).arg(sim.Port()));
        // The program listens there.
        const QString page = GbkText::decode(HttpGet(home + QStringLiteral("/")));
        EXPECT_TRUE(page.contains(QStringLiteral("data-nick=\"%1\"").arg(shops[k][QStringLiteral("nick")].toString())));
    }
    EXPECT_EQ(sim.ShopHome(QStringLiteral("2207316548")), sim.ShopHome(shops[0][QStringLiteral("id")].toString()));
    EXPECT_TRUE(sim.ShopHome(QStringLiteral("1")).isEmpty());
}

TEST(MarketsimProgram, MoreShopsThanAddressesAreRefused)
{
    QJsonArray shops;
    for (int i = 0; i <= SimHosts::MaxShops; ++i) {
        shops.append(QJsonObject{{"id", QString::number(1000 + i)}, {"nick", QStringLiteral("n%1").arg(i)},
                                 {"name", QStringLiteral("s%1").arg(i)},
                                 {"location", QJsonObject{{"province", "浙江"}, {"city", "杭州"}}},
                                 {"categories", QJsonArray()}});
    }
    QStringList errors;
    auto catalog = Catalog::fromJson(QJsonDocument(QJsonObject{{"shops", shops}, {"items", QJsonArray()}}).toJson(), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    QTemporaryDir dir;
    SimServer server(std::move(*catalog), dir.path());
    QString error;
    EXPECT_FALSE(server.start(0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("addresses for 254"))) << qPrintable(error);
}
