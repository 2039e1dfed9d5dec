/*
 * Tests HostPace, which keeps a request limit and a cool-down end for each host. Note takes one
 * answer of a host, with when it was sent, the current time and an optional Retry-After, and
 * returns whether the host pushed back; it may halve the limit and set or stretch the cool-down.
 * Took and Freed count requests in flight, and HasRoom compares that count with the limit and the
 * time with the cool-down end. SetCeiling caps every limit, and BackOffTerms sets the cool-down
 * lengths and the run lengths that count.
 */
#include "web/HostPace.h"

#include <gtest/gtest.h>

#include <vector>

using velmora::BackOffTerms;
using velmora::HostAnswer;
using velmora::HostPace;

namespace {

const QString kHost = QStringLiteral("img.example");

// One answer of the host and what the pace shows after it.
struct Step
{
    HostAnswer answer;
    qint64 sentAt;
    qint64 now;
    // -1 in every step that brings no Retry-After.
    qint64 retryAfterMs;
    bool pushBack;  // Note's answer
    int limit;      // the host's limit after it
    // 0 while the host has never cooled down.
    qint64 coolEnd; // and the end of its cool-down
};

struct Script
{
    const char *name;
    int ceiling;
    std::vector<Step> steps;
};

// The same numbers as the settings defaults: a first cool-down of 5 s, a cap of 2 min, three
// broken answers in a row and twenty clean ones to grow.
BackOffTerms Terms()
{
    BackOffTerms terms;
    terms.firstCoolDownMs = 5000;
    terms.maxCoolDownMs = 120000;
    terms.brokenInARow = 3;
    terms.cleanToGrow = 20;
    return terms;
}

constexpr HostAnswer R = HostAnswer::Refused;
constexpr HostAnswer B = HostAnswer::Broken;
constexpr HostAnswer C = HostAnswer::Clean;
constexpr HostAnswer F = HostAnswer::Failed;

} // namespace

// First script: at 100 the limit goes from 6 to 3 and the cool-down ends at 5100; each later 429
// doubles the cool-down (10, 20, 40, 80 s) until the 2 min cap, 156100 + 120000 = 276100. In the
// third script, answers sent at 50 to 70 were sent before the push-back at 100, so the limit stays
// 3; a 9000 ms Retry-After at 130 moves the end to 9130, and a shorter one leaves it there.
TEST(HostPace, HalvesAndCoolsDownAsTheHostPushesBack)
{
    const Script scripts[] = {
        {"429 halves and cools 5 s, doubling on each further one up to 2 min",
         6,
         {{R, 0, 100, -1, true, 3, 5100},
          {R, 5200, 5300, -1, true, 1, 15300},
          {R, 15400, 15500, -1, true, 1, 35500},
          {R, 35600, 35700, -1, true, 1, 75700},
          {R, 75800, 75900, -1, true, 1, 155900},
          {R, 156000, 156100, -1, true, 1, 276100}}},
        {"Retry-After is the cool-down, capped at the longest",
         6,
         {{R, 0, 0, 7000, true, 3, 7000}, {R, 8000, 8000, 3600000, true, 1, 128000}}},
        {"answers sent before the push-back halve nothing more; a longer Retry-After stretches the cool-down",
         6,
         {{R, 0, 100, -1, true, 3, 5100},
          {R, 50, 120, -1, true, 3, 5100},
          {R, 60, 130, 9000, true, 3, 9130},
          {R, 70, 140, 1000, true, 3, 9130}}},
        {"resets and time-outs count three in a row",
         6,
         {{B, 0, 10, -1, false, 6, 0},
          {B, 0, 20, -1, false, 6, 0},
          {B, 0, 30, -1, true, 3, 5030},
          {B, 5100, 5200, -1, true, 1, 15200}}},
        {"an answer between them breaks the run; a plain failure too",
         6,
         {{B, 0, 10, -1, false, 6, 0},
          {B, 0, 20, -1, false, 6, 0},
          {C, 0, 30, -1, false, 6, 0},
          {B, 0, 40, -1, false, 6, 0},
          {B, 0, 50, -1, false, 6, 0},
          {F, 0, 60, -1, false, 6, 0},
          {B, 0, 70, -1, false, 6, 0}}},
        {"a ceiling of one stays one",
         1,
         {{R, 0, 0, -1, true, 1, 5000}}},
    };
    // A fresh pace for each script, so no limit or cool-down carries over.
    for (const Script &script : scripts) {
        SCOPED_TRACE(script.name);
        HostPace pace(Terms());
        pace.SetCeiling(script.ceiling);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step &step = script.steps[i];
            EXPECT_EQ(pace.Note(kHost, step.answer, step.sentAt, step.now, step.retryAfterMs), step.pushBack);
            EXPECT_EQ(pace.Limit(kHost), step.limit);
            EXPECT_EQ(pace.CoolEnd(kHost), step.coolEnd);
        }
    }
}

// After two push-backs the limit is 1; every run of 20 clean answers raises it by one, until it
// stops at the ceiling of 6. The cool-down ends at 16000, so the answers from 20000 on fall after
// it.
TEST(HostPace, GrowsByOneAfterEachRunOfCleanAnswersUpToTheCeiling)
{
    HostPace pace(Terms());
    pace.SetCeiling(6);
    ASSERT_TRUE(pace.Note(kHost, R, 0, 0));
    ASSERT_TRUE(pace.Note(kHost, R, 6000, 6000)); // 6 -> 3 -> 1, next cool-down 20 s
    ASSERT_EQ(pace.Limit(kHost), 1);
    const int expected[] = {2, 3, 4, 5, 6, 6};
    qint64 now = 20000;
    int before = 1;
    for (const int limit : expected) {
        for (int i = 0; i < 19; ++i, ++now)
            pace.Note(kHost, C, now, now);
        EXPECT_EQ(pace.Limit(kHost), before);
        pace.Note(kHost, C, now, now);
        ++now;
        EXPECT_EQ(pace.Limit(kHost), limit);
        before = limit;
    }
    // A clean run also starts the cool-downs afresh at 5 s.
    ASSERT_TRUE(pace.Note(kHost, R, now, now));
    EXPECT_EQ(pace.CoolEnd(kHost), now + 5000);
    EXPECT_EQ(pace.Limit(kHost), 3);
}

TEST(HostPace, RoomCountsPerHostAndWaitsOutTheCoolDown)
{
    HostPace pace(Terms());
    pace.SetCeiling(2);
    const QString other = QStringLiteral("api.example");
    EXPECT_TRUE(pace.HasRoom(kHost, 0));
    pace.Took(kHost);
    pace.Took(QStringLiteral("IMG.example")); // host names are alike whatever their case
    EXPECT_EQ(pace.InFlight(kHost), 2);
    EXPECT_FALSE(pace.HasRoom(kHost, 0));
    EXPECT_TRUE(pace.HasRoom(other, 0)); // a full host holds no other back
    pace.Freed(kHost);
    EXPECT_TRUE(pace.HasRoom(kHost, 0));

    pace.Note(kHost, R, 0, 1000, 3000); // limit 1, cool until 4000
    // Two were taken and one freed, so one is still in flight against a limit of one.
    EXPECT_FALSE(pace.HasRoom(kHost, 1000)); // one in flight, limit one
    pace.Freed(kHost);
    // The cool-down ends at 4000: there is no room at 3999 and there is room exactly at 4000.
    EXPECT_FALSE(pace.HasRoom(kHost, 3999));
    EXPECT_TRUE(pace.HasRoom(kHost, 4000));
    EXPECT_TRUE(pace.HasRoom(other, 2000));
    // The earliest cool-down end still ahead of the given time, or -1 once none is left.
    EXPECT_EQ(pace.NextCoolEnd(2000), 4000);
    EXPECT_EQ(pace.NextCoolEnd(4000), -1);
}

// Halve cuts the limit but sets no cool-down, so there is room at time 0; a lower ceiling also
// cuts existing limits and those of new hosts.
TEST(HostPace, CheckPageHalvesWithoutCoolDownAndCeilingCutsLimits)
{
    HostPace pace(Terms());
    pace.SetCeiling(6);
    pace.Halve(kHost);
    EXPECT_EQ(pace.Limit(kHost), 3);
    EXPECT_TRUE(pace.HasRoom(kHost, 0));
    pace.SetCeiling(2);
    EXPECT_EQ(pace.Limit(kHost), 2);
    EXPECT_EQ(pace.Limit(QStringLiteral("new.example")), 2);
}

// With the terms switched off, Note never reports a push-back, and neither the limit nor the
// cool-down changes.
TEST(HostPace, SwitchedOffNothingChanges)
{
    BackOffTerms terms = Terms();
    terms.enabled = false;
    HostPace pace(terms);
    pace.SetCeiling(6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(pace.Note(kHost, R, i, i, 1000));
        EXPECT_FALSE(pace.Note(kHost, B, i, i));
    }
    pace.Halve(kHost);
    EXPECT_EQ(pace.Limit(kHost), 6);
    EXPECT_EQ(pace.CoolEnd(kHost), 0);
}
