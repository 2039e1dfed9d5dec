#pragma once

#include "MarketSim.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

// One marketsim for a whole test suite, on a rules folder of the suite's
// own or on the published rule set: a fixture's SetUpTestSuite calls
// StartSuiteSim with what writes its pages, or StartSuiteSimOnPublishedRules.
// Every test starts without faults and with an empty request log.
class MarketSimSuite : public ::testing::Test
{
protected:
    // Writes the suite's pages with fill, then starts marketsim on them. A
    // catalog named by its path in the rules folder takes the demo's place.
    static void StartSuiteSim(const std::function<void(TempRules &)> &fill = {},
                              const QString &catalogInRules = QString())
    {
        rules = new TempRules;
        if (fill)
            fill(*rules);
        sim = new MarketSim;
        const QString catalog = catalogInRules.isEmpty() ? QString() : QDir(rules->Path()).filePath(catalogInRules);
        ASSERT_TRUE(sim->Start(rules->Path(), catalog));
    }
    // Starts marketsim on the rule set we publish (rules/).
    static void StartSuiteSimOnPublishedRules()
    {
        sim = new MarketSim;
        ASSERT_TRUE(sim->Start());
    }
    static void TearDownTestSuite()
    {
        delete sim;
        delete rules;
        sim = nullptr;
        rules = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(sim, nullptr);
        sim->ClearFaults();
        sim->ClearLog();
    }

    static inline MarketSim *sim = nullptr;
    static inline TempRules *rules = nullptr;
};
