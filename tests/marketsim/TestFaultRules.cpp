/*
 * Checks FaultRules, which parses fault rules from URL query parameters. Its take call picks the
 * rule that applies to a request by client host, target and, optionally, user agent. Rules are
 * tried in the order they were added, and the first that both matches and draws the request wins.
 * A matched limited rule spends one of its uses and leaves the list when none remain. Percent
 * shares are drawn from the seed and the request only. Throttle and unavailable rules read time
 * from a clock that the tests replace through setClock.
 */
#include "FaultRules.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT rather than ASSERT, so a bad query is reported and the test goes on with a
// default-constructed rule.
FaultRule parsed(const QString &query)
{
    QString error;
    const auto rule = FaultRules::parse(QUrlQuery(query), &error);
    EXPECT_TRUE(rule.has_value()) << qPrintable(query) << ": " << qPrintable(error);
    return rule.value_or(FaultRule());
}

} // namespace

TEST(FaultRules, ParsesEveryKindAndItsValues)
{
    // The path value is percent-decoded before it becomes the regular expression, so %5C.jpg%24
    // gives \.jpg$.
    const FaultRule rule = parsed(QStringLiteral("kind=big&path=%5C.jpg%24&host=127.0.0.5&bytes=1000&times=2"));
    EXPECT_EQ(rule.kind, FaultRule::Kind::Big);
    EXPECT_TRUE(rule.hasPath);
    EXPECT_EQ(rule.path.pattern(), QStringLiteral("\\.jpg$"));
    EXPECT_EQ(rule.host, QStringLiteral("127.0.0.5"));
    EXPECT_EQ(rule.bytes, 1000);
    EXPECT_EQ(rule.times, 2);

    // The whole target URL is one encoded value, so its own ? and & (%3F, %26) are not taken as
    // parameters of the rule.
    const FaultRule redirect = parsed(QStringLiteral("kind=redirect&to=http%3A%2F%2F127.0.0.1%3A81%2Fsoft%2Fa.htm%3Fx%3D1%26y%3D2"));
    EXPECT_EQ(redirect.to, QStringLiteral("http://127.0.0.1:81/soft/a.htm?x=1&y=2"));

    // When left out, path and host stay unset, and times and bytes read -1. A rule without times
    // keeps matching, as the empty rule in LimitedRulesAreUsedUp shows.
    const FaultRule plain = parsed(QStringLiteral("kind=stall"));
    EXPECT_FALSE(plain.hasPath);
    EXPECT_TRUE(plain.host.isEmpty());
    EXPECT_EQ(plain.times, -1);
    EXPECT_EQ(plain.bytes, -1);

    // kindFromName and kindName must be inverses for each of these thirteen names, including the
    // numeric 500.
    for (const char *name : {"latency", "stall", "reset", "truncate", "500", "captcha", "restricted", "big", "empty",
                             "redirect", "trickle", "throttle", "unavailable"}) {
        const auto kind = FaultRule::kindFromName(QLatin1String(name));
        ASSERT_TRUE(kind.has_value()) << name;
        EXPECT_EQ(FaultRule::kindName(*kind), QLatin1String(name));
    }
}

TEST(FaultRules, RejectsBadRules)
{
    // Each case pairs a bad query with a word the error message must contain, in most cases the
    // parameter at fault.
    struct Case {
        const char *query;
        const char *mentions;
    } cases[] = {
        {"", "kind"},
        {"kind=explode", "explode"},
        {"kind=stall&path=(unclosed", "path"},
        {"kind=latency&ms=soon", "ms"},
        {"kind=latency&ms=-5", "ms"},
        {"kind=big&bytes=1e6", "bytes"},
        {"kind=stall&times=0", "times"},
        {"kind=stall&host=market", "host"},
        {"kind=redirect", "to="},
        {"kind=stall&agent=(unclosed", "agent"},
        {"kind=throttle", "rate"},
        {"kind=throttle&rate=0", "rate"},
        {"kind=unavailable&retry=-1", "retry"},
    };
    // Covers a missing or unknown kind and regular expressions that do not compile. It also covers
    // an ms that is not a number or is negative, bytes in exponent form, times of zero and a host
    // given as a name. The rest are redirect without to=, throttle without a positive rate and a
    // negative retry.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        QString error;
        EXPECT_FALSE(FaultRules::parse(QUrlQuery(QString::fromLatin1(c.query)), &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << qPrintable(error);
    }
}

TEST(FaultRules, FirstMatchingRuleApplies)
{
    FaultRules rules;
    // The first rule matches by client host alone, the second by a pattern over path and query,
    // the third by an anchored path. The fourth is a catch-all.
    rules.add(parsed(QStringLiteral("kind=reset&host=127.0.0.5")));
    rules.add(parsed(QStringLiteral("kind=captcha&path=item%5C.htm%5C%3Fid%3D6")));
    rules.add(parsed(QStringLiteral("kind=500&path=%5E/soft/")));
    rules.add(parsed(QStringLiteral("kind=empty")));

    struct Case {
        const char *host;
        const char *target;
        FaultRule::Kind expected;
    } cases[] = {
        {"127.0.0.5", "/soft/a.htm", FaultRule::Kind::Reset},         // host rule comes first
        {"127.0.0.2", "/item.htm?id=612345", FaultRule::Kind::Captcha},  // path sees the query
        {"127.0.0.2", "/item.htm?id=512345", FaultRule::Kind::Empty},
        {"127.0.0.1", "/soft/a.htm", FaultRule::Kind::Status500},
        {"127.0.0.1", "/x/soft/a.htm", FaultRule::Kind::Empty},        // anchored by the pattern itself
        {"::ffff:127.0.0.5", "/img/a.jpg", FaultRule::Kind::Reset},   // mapped addresses compare equal
    };
    // Patterns are searched within the target rather than matched whole, so only ^ anchors them.
    // The IPv4-mapped IPv6 form of a host matches a rule written for the plain address.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const auto rule = rules.take(QLatin1String(c.host), QLatin1String(c.target));
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(rule->kind, c.expected);
    }
}

TEST(FaultRules, LimitedRulesAreUsedUp)
{
    FaultRules rules;
    rules.add(parsed(QStringLiteral("kind=stall&path=item&times=1")));
    rules.add(parsed(QStringLiteral("kind=latency&ms=5&path=item&times=2")));

    // Requests that do not match leave the count alone.
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/other")).has_value());
    // Each match of a times-limited rule spends one use. The stall rule, first in order, is spent
    // by the first matching request, and the latency rule then takes the next two.
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Stall);
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Latency);
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Latency);
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm")).has_value());
    // A rule whose uses are all spent is removed, so the list ends empty.
    EXPECT_EQ(rules.size(), 0);

    // Without times, the rule matches without limit until clear removes it.
    rules.add(parsed(QStringLiteral("kind=empty")));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(rules.take(QStringLiteral("127.0.0.3"), QStringLiteral("/")).has_value());
    rules.clear();
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.3"), QStringLiteral("/")).has_value());
}

namespace {

// The requests out of `targets` that the rules fault, in the given order.
QSet<QString> faulted(FaultRules &rules, const QStringList &targets)
{
    // Every target is asked as the same client host, so only the target and the rule decide the
    // result.
    QSet<QString> hit;
    for (const QString &target : targets) {
        if (rules.take(QStringLiteral("127.0.0.2"), target))
            hit.insert(target);
    }
    return hit;
}

QStringList itemTargets(int count)
{
    // Builds twelve-digit item ids counting up from 700000000000, one target per id.
    QStringList targets;
    for (int i = 0; i < count; ++i)
        targets << QStringLiteral("/item.htm?id=%1").arg(700000000000LL + i);
    return targets;
}

} // namespace

// A share of the requests, chosen by the seed and the request alone: the
// same seed faults the same requests in any order, another seed others.
TEST(FaultRules, ShareDependsOnSeedAndRequestOnly)
{
    // With percent=20 over 1000 targets about 200 hits are expected. The bounds of 150 and 250
    // leave room for the draw.
    const QStringList targets = itemTargets(1000);
    QStringList reversed(targets.crbegin(), targets.crend());
    const auto ruleSet = [](const char *query) {
        FaultRules rules;
        rules.add(parsed(QString::fromLatin1(query)));
        return rules;
    };
    FaultRules first = ruleSet("kind=500&percent=20&seed=7");
    FaultRules again = ruleSet("kind=500&percent=20&seed=7");
    FaultRules other = ruleSet("kind=500&percent=20&seed=8");
    const QSet<QString> hit = faulted(first, targets);
    EXPECT_GT(hit.size(), 150);
    EXPECT_LT(hit.size(), 250);
    // The same seed over the targets in reverse order gives the same set. So a draw depends
    // neither on where a request falls in the order nor on earlier draws.
    EXPECT_EQ(faulted(again, reversed), hit);
    EXPECT_NE(faulted(other, targets), hit);

    // Zero percent faults nothing, and 100 percent faults every target even without a seed.
    FaultRules none = ruleSet("kind=500&percent=0&seed=7");
    EXPECT_TRUE(faulted(none, targets).isEmpty());
    FaultRules all = ruleSet("kind=500&percent=100");
    EXPECT_EQ(faulted(all, targets).size(), targets.size());

    // Asked again, a request gets the same draw: retries change nothing.
    FaultRules repeated = ruleSet("kind=500&percent=20&seed=7");
    // Each of the first 50 targets is taken twice in a row. Both takes must agree with each other
    // and with the set the first rule set drew.
    for (const QString &target : targets.mid(0, 50)) {
        const bool first = repeated.take(QStringLiteral("127.0.0.2"), target).has_value();
        EXPECT_EQ(repeated.take(QStringLiteral("127.0.0.2"), target).has_value(), first) << target.toStdString();
        EXPECT_EQ(first, hit.contains(target)) << target.toStdString();
    }

    // A percent above 100 is refused, and the error names the parameter.
    QString error;
    EXPECT_FALSE(FaultRules::parse(QUrlQuery(QStringLiteral("kind=500&percent=101")), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("percent"))) << qPrintable(error);
}

// A rule kept to one client leaves the others' requests alone.
TEST(FaultRules, AgentPatternKeepsARuleToOneClient)
{
    const QString browser = QStringLiteral("Mozilla/5.0 QtWebEngine/6.4.2 Chrome/102");
    const QString program = QStringLiteral("Mozilla/5.0 Firefox/3.6");
    // The program's draws, alone and with the browser's requests in between.
    QList<bool> alone, mixed;
    for (QList<bool> *draws : {&alone, &mixed}) {
        FaultRules rules;
        // The agent pattern is a negative lookahead that matches any agent not containing
        // QtWebEngine. So the browser string never matches and the program string does.
        rules.add(parsed(QStringLiteral("kind=500&percent=50&seed=4&agent=%5E(%3F!.*QtWebEngine)")));
        for (const QString &target : itemTargets(40)) {
            // In the mixed run, a browser request for the same target comes before each program
            // request. The browser's take must return nothing.
            if (draws == &mixed)
                EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.2"), target, browser).has_value());
            draws->append(rules.take(QStringLiteral("127.0.0.2"), target, program).has_value());
        }
    }
    // Equal lists show that requests the agent pattern skips leave the program's draws untouched.
    // With 50 percent over 40 targets, both outcomes appear.
    EXPECT_EQ(alone, mixed);
    EXPECT_TRUE(alone.contains(true));
    EXPECT_TRUE(alone.contains(false));
}

// Requests outside a rule's share go on to the next rule.
TEST(FaultRules, RequestsOutsideTheShareReachTheNextRule)
{
    FaultRules rules;
    // Both rules use seed 3 and 30 percent.
    rules.add(parsed(QStringLiteral("kind=reset&percent=30&seed=3")));
    rules.add(parsed(QStringLiteral("kind=500&percent=30&seed=3")));
    int resets = 0, errors = 0, clean = 0;
    for (const QString &target : itemTargets(1000)) {
        const auto rule = rules.take(QStringLiteral("127.0.0.2"), target);
        if (!rule)
            ++clean;
        else if (rule->kind == FaultRule::Kind::Reset)
            ++resets;
        else
            ++errors;
    }
    // About 300 resets are expected, then about 210 errors from the 700 left, and about 490 clean
    // requests. The error count also shows that the second rule, despite sharing seed 3, does not
    // draw the same requests as the first.
    EXPECT_GT(resets, 230);
    EXPECT_GT(errors, 140); // 30 % of the 70 % left
    EXPECT_GT(clean, 400);
}

// A throttle lets `rate` requests a second through, a burst of that many
// at once, and answers the rest with the seconds until one would go.
TEST(FaultRules, ThrottleIsATokenBucket)
{
    FaultRules rules;
    qint64 now = 0;
    // The clock returns the local now in milliseconds, so each step sets the time the rules see.
    rules.setClock([&now] { return now; });
    // Only the throttle rule is limited to one host. The latency rule applies to any host whose
    // target contains slow.
    rules.add(parsed(QStringLiteral("kind=throttle&rate=4&host=127.0.0.5")));
    rules.add(parsed(QStringLiteral("kind=latency&ms=7&path=slow")));
    const auto take = [&rules](const char *path) { return rules.take(QStringLiteral("127.0.0.5"), QLatin1String(path)); };

    struct Step {
        qint64 at;
        const char *path;
        bool throttled;
        int retryAfter;
    } steps[] = {
        {0, "/a", false, 0}, {0, "/b", false, 0}, {0, "/c", false, 0}, {0, "/d", false, 0},
        {0, "/e", true, 1},       // the burst is used up
        {249, "/f", true, 1},     // not quite a token back
        {250, "/g", false, 0},    // one token a quarter of a second
        {10000, "/h", false, 0},  // a long pause fills the bucket to 4, no more
        {10000, "/i", false, 0}, {10000, "/j", false, 0}, {10000, "/k", false, 0},
        {10000, "/l", true, 1},
    };
    // A take that returns a throttle rule means the request was refused. retryAfter is in whole
    // seconds, so both the 250 ms wait at t=0 and the 1 ms wait at t=249 report 1.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.path);
        now = step.at;
        const auto rule = take(step.path);
        ASSERT_EQ(rule.has_value(), step.throttled);
        if (rule) {
            EXPECT_EQ(rule->kind, FaultRule::Kind::Throttle);
            EXPECT_EQ(rule->retryAfter, step.retryAfter);
        }
    }
    // What it lets through meets the later rules; other hosts pass freely.
    now = 20000;
    // At t=20000 the bucket is full, so both takes of /slow pass the throttle and reach the
    // latency rule.
    ASSERT_TRUE(take("/slow").has_value());
    EXPECT_EQ(take("/slow")->kind, FaultRule::Kind::Latency);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/a")).has_value());

    FaultRules slow;
    slow.setClock([&now] { return now; });
    // With rate 1 the first request uses the only token. The second is refused with retryAfter 9,
    // taken from retry=9 rather than from the computed wait.
    slow.add(parsed(QStringLiteral("kind=throttle&rate=1&retry=9")));
    now = 0;
    EXPECT_FALSE(slow.take(QStringLiteral("127.0.0.5"), QStringLiteral("/a")).has_value());
    EXPECT_EQ(slow.take(QStringLiteral("127.0.0.5"), QStringLiteral("/a"))->retryAfter, 9);
}

// An unavailable host answers 503 for its time from the first request, then
// the rule is gone.
TEST(FaultRules, UnavailableLastsItsTimeFromTheFirstRequest)
{
    FaultRules rules;
    // The window is counted from the first matching request at 5000, not from when the rule was
    // added, so ms=2000 covers 5000 through 6999.
    qint64 now = 5000; // the time before the first request does not count
    rules.setClock([&now] { return now; });
    rules.add(parsed(QStringLiteral("kind=unavailable&ms=2000&retry=3")));
    const qint64 times[] = {5000, 6000, 6999};
    for (const qint64 at : times) {
        now = at;
        const auto rule = rules.take(QStringLiteral("127.0.0.8"), QStringLiteral("/router/rest"));
        ASSERT_TRUE(rule.has_value()) << at;
        EXPECT_EQ(rule->kind, FaultRule::Kind::Unavailable);
        EXPECT_EQ(rule->retryAfter, 3);
    }
    // At 7000 the window is over, so the request passes and the rule has been removed.
    now = 7000;
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.8"), QStringLiteral("/router/rest")).has_value());
    EXPECT_EQ(rules.size(), 0);
    // Without retry=, retryAfter stays -1.
    EXPECT_EQ(parsed(QStringLiteral("kind=unavailable&ms=10")).retryAfter, -1);
}
