#pragma once

#include "FakeBridge.h"
#include "MarketSimSuite.h"
#include "web/WebClient.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// One marketsim for the whole suite, short wait limits, and a web context
// configured from the velmora.ini that marketsim wrote.
class WebTest : public MarketSimSuite
{
protected:
    static constexpr int kShortMs = 300;
    static constexpr int kLongMs = 600;
    static constexpr int kCoolDownMs = 100;
    // A wait limit no test outlasts (ctest stops it first).
    static constexpr int kNeverMs = 3600 * 1000;

    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("kavrel/gbk.htm"),
                        QStringLiteral("<html><title>店铺复制</title>宝贝标题：纯棉T恤 男</html>").toUtf8());
            pages.Write(QStringLiteral("kavrel/plain.htm"), QByteArray("<html>plain ascii page</html>"));
            pages.Write(QStringLiteral("kavrel/utf8.json"), QStringLiteral("{\"title\":\"连衣裙\"}").toUtf8());
            pages.Write(QStringLiteral("pic/a.jpg"), QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15));
        });
    }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context = std::make_unique<velmora::WebContext>();
        context->config = velmora::WebConfig::Load(sim->IniPath());
        context->config.limits.ShortWaitMs = kShortMs;
        context->config.limits.LongWaitMs = kLongMs;
        // Cool-downs of hosts that push back, as short as the waits.
        context->config.limits.CoolDownMs = kCoolDownMs;
        context->config.limits.CoolDownMaxMs = 4 * kCoolDownMs;
        context->bridge = &bridge;
        web = std::make_unique<velmora::WebClient>(*context);
    }

    // The requests that reached marketsim, as "host path?query".
    static QStringList Requests()
    {
        QStringList list;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject o = entry.toObject();
            QString line = o.value(QStringLiteral("path")).toString();
            const QString query = o.value(QStringLiteral("query")).toString();
            if (!query.isEmpty())
                line += QLatin1Char('?') + query;
            list << line;
        }
        return list;
    }

    FakeBridge bridge;
    std::unique_ptr<velmora::WebContext> context;
    std::unique_ptr<velmora::WebClient> web;
};
