// The browser routes and the answer size limit: what the web client cut for
// its size never goes to a browser, and a load that makes the browser's
// processes grow past their limit is stopped and comes back empty. The
// window's bridge and velmora-cli's share the resolve loop; both are run.
#include "BrowserTest.h"

#include "web/WebClient.h"

#ifdef VELMORA_TEST_CLI_BRIDGE
#include "cli/CliBrowserBridge.h"
#endif

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace velmora;

namespace {

enum class Bridge { Window, Cli };

// A small answer size limit, so that a page of a megabyte is over it.
constexpr qint64 kMaxBodyBytes = 64 * 1024;

class BrowserSizeBound : public BrowserTest, public ::testing::WithParamInterface<Bridge>
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        context->Web().config.limits.MaxBodyBytes = kMaxBodyBytes;
#ifdef VELMORA_TEST_CLI_BRIDGE
        if (GetParam() == Bridge::Cli) {
            cli = std::make_unique<CliBrowserBridge>(context->Web());
            context->Web().bridge = cli.get();
        }
#endif
    }
    void TearDown() override
    {
        context->Web().cancelled = true;
        worker.reset();
#ifdef VELMORA_TEST_CLI_BRIDGE
        cli.reset();
#endif
        BrowserTest::TearDown();
    }
    BrowserBridge &Used() { return *context->Web().bridge; }

    // The paths of marketsim's log that the browser asked for.
    static QStringList BrowserRequests()
    {
        QStringList paths;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject request = entry.toObject();
            for (const QJsonValue &header : request.value(QStringLiteral("headers")).toArray()) {
                const QJsonArray pair = header.toArray();
                if (pair.at(0).toString() == QLatin1String("User-Agent")
                    && pair.at(1).toString().contains(QLatin1String("QtWebEngine")))
                    paths << request.value(QStringLiteral("path")).toString();
            }
        }
        return paths;
    }

#ifdef VELMORA_TEST_CLI_BRIDGE
    std::unique_ptr<CliBrowserBridge> cli;
#endif
};

} // namespace

TEST_P(BrowserSizeBound, WhatTheWebClientCutForItsSizeNeverGoesToTheBrowser)
{
    // Over the limit for every client; /r/ leads there by a redirect.
    sim->AddFault({QStringLiteral("big"), QStringLiteral("^/(huge|img/huge)"), QString(), 0, 1000000});
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/r/huge"), QString(), 0, 0, 0,
                   sim->Host(2) + QStringLiteral("/huge.htm")});
    QTemporaryDir folder;
    const struct {
        const char *name;
        QString address;
        bool download;
    } cases[] = {
        {"page", sim->Host(2) + QStringLiteral("/huge.htm?id=1"), false},
        {"redirected page", sim->Host(2) + QStringLiteral("/r/huge"), false},
        {"picture asked for with a query", sim->Host(5) + QStringLiteral("/img/huge.jpg?size=2"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearLog();
        bool answered = true;
        QString resolved = QStringLiteral("unset");
        StartWorker([&] {
            WebClient web(context->Web());
            if (c.download) {
                const auto written = web.DownloadToFile(c.address, folder.filePath(QStringLiteral("picture")));
                answered = written != decltype(written){}; // the empty answer: nothing written
            } else {
                answered = web.FetchPage(c.address, WaitMode::Long).Ok();
            }
            resolved = Used().ResolveFinalAddress(c.address);
        });
        ASSERT_TRUE(WorkerDone());
        EXPECT_FALSE(answered);
        EXPECT_EQ(resolved, QString());
        EXPECT_EQ(BrowserRequests(), QStringList());
        // The web client did ask: the refusal is not for want of trying.
        EXPECT_FALSE(sim->Log().isEmpty());
    }

    // An address the web client got whole still goes to the browser.
    QString resolved;
    StartWorker([&] {
        WebClient web(context->Web());
        (void)web.FetchPage(Landing(), WaitMode::Long);
        resolved = Used().ResolveFinalAddress(Landing());
    });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(resolved, Landing());
}

TEST_P(BrowserSizeBound, ALoadThatTakesTooMuchMemoryIsStopped)
{
    // Huge for the browser only: the web client never saw it. The long
    // limit is far off, so only the memory can end the load early.
    sim->AddFault({QStringLiteral("big"), QStringLiteral("^/huge"), QString(), 0, 400LL * 1000 * 1000, 0, QString(),
                   QStringLiteral("QtWebEngine")});
    constexpr int kFarOffMs = 60000;
    context->Web().config.limits.LongWaitMs = kFarOffMs;
    QString resolved = QStringLiteral("unset");
    QElapsedTimer timer;
    timer.start();
    StartWorker([&] { resolved = Used().ResolveFinalAddress(sim->Host(2) + QStringLiteral("/huge.htm")); });
    ASSERT_TRUE(WorkerDone(kFarOffMs + 10000));
    EXPECT_EQ(resolved, QString());
    EXPECT_LT(timer.elapsed(), kFarOffMs / 2);
    EXPECT_EQ(BrowserRequests().count(QStringLiteral("/huge.htm")), 1);

    // The page is usable again at once.
    timer.restart();
    StartWorker([&] { resolved = Used().ResolveFinalAddress(Landing()); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(resolved, Landing());
    EXPECT_LT(timer.elapsed(), 10000);
}

#ifdef VELMORA_TEST_CLI_BRIDGE
INSTANTIATE_TEST_SUITE_P(BothBridges, BrowserSizeBound, ::testing::Values(Bridge::Window, Bridge::Cli),
                         [](const auto &info) { return info.param == Bridge::Window ? "Window" : "Cli"; });
#else
INSTANTIATE_TEST_SUITE_P(WindowBridge, BrowserSizeBound, ::testing::Values(Bridge::Window));
#endif
