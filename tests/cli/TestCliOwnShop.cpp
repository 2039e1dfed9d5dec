/*
 * Runs velmora-cli's own-shop command against MarketSim three times with one app folder: a shop
 * home address prints its category tree and location, an argument that is not an address is
 * refused, and an item page address finds no categories. Each refusal exits 1 with nothing on
 * standard output.
 */
#include "CliRun.h"
#include "MarketSim.h"
#include "shop/OwnShopQuery.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(CliOwnShop, PrintsTheCategoriesAndTheLocationAgainstMarketsim)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    // The tab-separated lines hold a name and an id. A top-level entry is marked "A=" and its
    // children "A：". The expected list ends with an empty string because the output's final
    // newline leaves an empty piece after split.
    const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("own-shop"),
                               sim.ShopHome(QStringLiteral("2207316548"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    // Two top-level categories with their sub-categories; the separator
    // entry without a name and the footer after the tree's end are left out.
    EXPECT_EQ(QString::fromUtf8(run.out).split(QLatin1Char('\n')),
              QStringList({QStringLiteral("A=上装\t1171225810"), QStringLiteral("A：T恤/衬衫\t1171225802"),
                           QStringLiteral("A：外套/风衣\t1171225803"), QStringLiteral("A：毛衣/针织衫\t1171225805"),
                           QStringLiteral("B=下装\t1171225811"), QStringLiteral("B：连衣裙\t1171225801"),
                           QStringLiteral("B：裤装/半身裙\t1171225804"), QStringLiteral("浙江/杭州"), QString()}));

    // This argument is plain text rather than an address. Standard error only has to contain the
    // start of OwnShopQuery's address message, so the rest of that message may vary.
    const CliRun refused = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("own-shop"),
                                   QStringLiteral("输入自己店的首页网址")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(refused.err).contains(OwnShopQuery::kAddressMessageStart)) << refused.err.data();

    // An item's address is no shop: no category, said so, exit 1.
    const CliRun item = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("own-shop"),
                                sim.Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=613194640673")});
    EXPECT_EQ(item.exitCode, 1);
    EXPECT_TRUE(item.out.isEmpty()) << item.out.data();
    EXPECT_TRUE(QString::fromUtf8(item.err).contains(QStringLiteral("没有找到店铺类目，请检查店铺首页网址")))
        << item.err.data();
}
