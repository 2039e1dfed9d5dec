#include "FaultRules.h"

#include <gtest/gtest.h>

namespace {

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
    const FaultRule rule = parsed(QStringLiteral("kind=big&path=%5C.jpg%24&host=127.0.0.5&bytes=1000&times=2"));
    EXPECT_EQ(rule.kind, FaultRule::Kind::Big);
    EXPECT_TRUE(rule.hasPath);
    EXPECT_EQ(rule.path.pattern(), QStringLiteral("\\.jpg$"));
    EXPECT_EQ(rule.host, QStringLiteral("127.0.0.5"));
    EXPECT_EQ(rule.bytes, 1000);
    EXPECT_EQ(rule.times, 2);

    const FaultRule redirect = parsed(QStringLiteral("kind=redirect&to=http%3A%2F%2F127.0.0.1%3A81%2Fsoft%2Fa.htm%3Fx%3D1%26y%3D2"));
    EXPECT_EQ(redirect.to, QStringLiteral("http://127.0.0.1:81/soft/a.htm?x=1&y=2"));

    const FaultRule plain = parsed(QStringLiteral("kind=stall"));
    EXPECT_FALSE(plain.hasPath);
    EXPECT_TRUE(plain.host.isEmpty());
    EXPECT_EQ(plain.times, -1);
    EXPECT_EQ(plain.bytes, -1);

    for (const char *name : {"latency", "stall", "reset", "truncate", "500", "captcha", "restricted", "big", "empty", "redirect"}) {
        const auto kind = FaultRule::kindFromName(QLatin1String(name));
        ASSERT_TRUE(kind.has_value()) << name;
        EXPECT_EQ(FaultRule::kindName(*kind), QLatin1String(name));
    }
}

TEST(FaultRules, RejectsBadRules)
{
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
    };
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
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Stall);
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Latency);
    EXPECT_EQ(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm"))->kind, FaultRule::Kind::Latency);
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.2"), QStringLiteral("/item.htm")).has_value());
    EXPECT_EQ(rules.size(), 0);

    rules.add(parsed(QStringLiteral("kind=empty")));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(rules.take(QStringLiteral("127.0.0.3"), QStringLiteral("/")).has_value());
    rules.clear();
    EXPECT_FALSE(rules.take(QStringLiteral("127.0.0.3"), QStringLiteral("/")).has_value());
}
