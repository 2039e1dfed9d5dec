/*
 * Runs the marketsim program as a separate process and checks how it starts, serves and stops. A
 * good start prints the base address and has already written an endpoints settings file. The
 * process then serves rules files and pictures, and exits with code 0 when stopped. A bad catalog
 * or a port already in use ends it with a nonzero code, a message on standard error and nothing on
 * standard output. Further tests check the helper that maps shop ids to per-shop hosts, and show
 * that SimServer refuses a catalog with more shops than it has addresses.
 */
#include "GbkText.h"
#include "MarketSim.h"
#include "ProgramRun.h"
#include "SimTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A refusal to start comes at once; the limit only stops a run that hangs.
constexpr int kRefusalMs = 5000;

} // namespace

TEST(MarketsimProgram, PrintsItsAddressWritesTheEndpointsAndStopsOnTerm)
{
    TempRules rules;
    // The version file written into the rules directory is served back below at
    // /soft/kavrel/v.txt.
    rules.Write(QStringLiteral("kavrel/v.txt"), "4.0");
    MarketSim sim;
    // Start takes the first line it prints, "http://127.0.0.1:PORT".
    ASSERT_TRUE(sim.Start(rules.Path()));
    ASSERT_GT(sim.Port(), 0);
    const QString base = sim.Host(1);
    const QString port = QString::number(sim.Port());

    // The settings file was complete before the address was printed.
    QSettings settings(sim.IniPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("endpoints"));
    EXPECT_EQ(settings.value(QStringLiteral("RulesServer")).toString(), base);
    EXPECT_EQ(settings.value(QStringLiteral("MarketItemPage")).toString(), QStringLiteral("http://127.0.0.2:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("MarketImageHost")).toString(), QStringLiteral("http://127.0.0.5:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("ApiGateway")).toString(), QStringLiteral("http://127.0.0.8:") + port);
    EXPECT_EQ(settings.value(QStringLiteral("ItemDetailHost")).toString(), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(settings.value(QStringLiteral("WholesaleDomain")).toString(), QStringLiteral("wholesale.invalid"));
    // Checking the exact key count catches any endpoint that is added or dropped, beyond the six
    // keys compared above.
    EXPECT_EQ(settings.childKeys().size(), 17);
    // No temporary file is left beside it.
    EXPECT_EQ(QFileInfo(sim.IniPath()).dir().entryList(QDir::Files),
              QStringList{QFileInfo(sim.IniPath()).fileName()});

    const FetchResult version = fetch(base + QStringLiteral("/soft/kavrel/v.txt"));
    EXPECT_EQ(version.body, "4.0");
    // An arbitrary picture name under /img/ still answers 200.
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.5:") + port + QStringLiteral("/img/a.jpg")).status, 200);

    // Stop returns the process's exit code, which must be 0 for an orderly stop.
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(MarketsimProgram, RefusesABadCatalogWithAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString catalog = dir.filePath(QStringLiteral("catalog.json"));
    {
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is valid JSON but has no shops. The refusal must name both the file and the
        // reason.
        file.write(R"({"shops": [], "items": []})");
    }
    const ProgramRun run = RunProgram(QStringLiteral(MARKETSIM_PATH),
                                      {QStringLiteral("--catalog"), catalog, QStringLiteral("--rules"), dir.path()},
                                      kRefusalMs);
    EXPECT_GT(run.exitCode, 0);
    // Nothing is printed on standard output, so a caller waiting for the address line never reads
    // a false start.
    EXPECT_TRUE(run.out.isEmpty());
    const QString message = QString::fromUtf8(run.err);
    EXPECT_TRUE(message.contains(catalog)) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("\"shops\" is empty"))) << qPrintable(message);
}

TEST(MarketsimProgram, TakenPortIsReported)
{
    SimInstance first;
    ASSERT_TRUE(first.ok());
    QTemporaryDir dir;
    // The port is already held by the first instance, so the second program cannot bind to it.
    const ProgramRun run = RunProgram(QStringLiteral(MARKETSIM_PATH),
                                      {QStringLiteral("--port"), QString::number(first.port()),
                                       QStringLiteral("--catalog"), QStringLiteral(MARKETSIM_DEMO_CATALOG),
                                       QStringLiteral("--rules"), dir.path()},
                                      kRefusalMs);
    EXPECT_GT(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("cannot listen"));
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
        // Each shop k gets a host of its own on the same port, with an address ending in k+1.
        // Every home page must carry the shop's nick.
        EXPECT_EQ(home, QStringLiteral("http://127.0.1.%1:%2").arg(k + 1).arg(sim.Port()));
        // The program listens there.
        const QString page = GbkText::decode(HttpGet(home + QStringLiteral("/")));
        EXPECT_TRUE(page.contains(QStringLiteral("data-nick=\"%1\"").arg(shops[k][QStringLiteral("nick")].toString())));
    }
    // This other id resolves to the first shop's home, while an unknown id gives an empty string.
    EXPECT_EQ(sim.ShopHome(QStringLiteral("2207316548")), sim.ShopHome(shops[0][QStringLiteral("id")].toString()));
    EXPECT_TRUE(sim.ShopHome(QStringLiteral("1")).isEmpty());
}

TEST(MarketsimProgram, MoreShopsThanAddressesAreRefused)
{
    QJsonArray shops;
    // Counting from 0 up to and including MaxShops gives one shop more than there are addresses.
    // The catalog accepts this, but the server start fails with an error mentioning the address
    // limit.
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
