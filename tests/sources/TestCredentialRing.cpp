#include "sources/CredentialRing.h"

#include "sources/Credentials.h"
#include "sources/ProgramState.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const CredentialPair kA{QStringLiteral("sa"), QStringLiteral("1")};
const CredentialPair kB{QStringLiteral("sb"), QStringLiteral("2")};
const CredentialPair kC{QStringLiteral("sc"), QStringLiteral("3")};
const CredentialPair kStart{QStringLiteral("s0"), QStringLiteral("10")};

} // namespace

TEST(CredentialRing, StartsOnAPairThatMakesTheFirstRefreshDue)
{
    ApiCredentials credentials;
    CredentialRing ring(credentials);
    const QDateTime stamp(QDate(2026, 12, 12), QTime(10, 0));
    credentials.CredentialStamp = stamp;
    EXPECT_TRUE(RefreshDue(credentials, ring.Active(), stamp));
    ring.PutInForce(kA);
    EXPECT_FALSE(RefreshDue(credentials, ring.Active(), stamp));
}

TEST(CredentialRing, FallbackKeepsThePairThatAnswered)
{
    const struct {
        const char *what;
        QList<CredentialPair> working;
        QStringList answeringKeys;
        QStringList askedKeys;
        CredentialPair inForce;
        QString answer;
    } cases[] = {
        {"the pair in force answers", {kA, kB, kC}, {"10", "2"}, {"10"}, kStart, "answer 10"},
        {"the second working pair answers", {kA, kB, kC}, {"2", "3"}, {"10", "1", "2"}, kB, "answer 2"},
        {"none answers: the last one tried stays", {kA, kB, kC}, {}, {"10", "1", "2", "3"}, kC, {}},
        {"no working pairs", {}, {"1"}, {"10"}, kStart, {}},
    };
    for (const auto &c : cases) {
        ApiCredentials credentials;
        credentials.Working = c.working;
        CredentialRing ring(credentials);
        ring.PutInForce(kStart);
        QStringList asked;
        const CredentialRing::Answer answer = ring.WithFallback(
            [&](const CredentialPair &pair) -> CredentialRing::Answer {
                asked << pair.key;
                if (c.answeringKeys.contains(pair.key))
                    return QStringLiteral("answer ") + pair.key;
                return std::nullopt;
            },
            [](const CredentialRing::Answer &text) { return text && !text->trimmed().isEmpty(); });
        EXPECT_EQ(asked, c.askedKeys) << c.what;
        EXPECT_EQ(ring.Active(), c.inForce) << c.what;
        EXPECT_EQ(answer.value_or(QString()), c.answer) << c.what;
        EXPECT_EQ(answer.has_value(), !c.answer.isEmpty()) << c.what;
    }
}

// Asked with a way to ask ahead, the working pairs' requests all go out
// once the pair in force did not answer, before the first of them is taken;
// they are then taken in the same order and the same pair stays in force.
TEST(CredentialRing, FallbackAsksTheWorkingPairsAheadAtOnce)
{
    const struct {
        const char *what;
        QStringList answeringKeys;
        QStringList events;
        CredentialPair inForce;
    } cases[] = {
        {"the pair in force answers", {"10"}, {"10"}, kStart},
        {"the second working pair answers", {"2"}, {"10", "ahead 1", "ahead 2", "ahead 3", "1", "2"}, kB},
        {"none answers", {}, {"10", "ahead 1", "ahead 2", "ahead 3", "1", "2", "3"}, kC},
    };
    for (const auto &c : cases) {
        ApiCredentials credentials;
        credentials.Working = {kA, kB, kC};
        CredentialRing ring(credentials);
        ring.PutInForce(kStart);
        QStringList events;
        ring.WithFallback(
            [&](const CredentialPair &pair) -> CredentialRing::Answer {
                events << pair.key;
                if (c.answeringKeys.contains(pair.key))
                    return QStringLiteral("answer ") + pair.key;
                return std::nullopt;
            },
            [](const CredentialRing::Answer &text) { return text.has_value(); },
            [&](const CredentialPair &pair) { events << QStringLiteral("ahead ") + pair.key; });
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(ring.Active(), c.inForce) << c.what;
    }
}

TEST(CredentialRing, CandidatesPassOverBlankKeys)
{
    ApiCredentials credentials;
    CredentialRing ring(credentials);
    const QVector<QString> candidates = {QStringLiteral("s0"), QStringLiteral("0"), QStringLiteral("s1"), QString(),
                                         QStringLiteral("s2"), QStringLiteral("2"), QStringLiteral("app")};
    QStringList tried;
    EXPECT_TRUE(ring.TryCandidates(candidates, [&](const CredentialPair &pair) {
        tried << pair.secret + QLatin1Char('/') + pair.key;
        return pair.key == QLatin1String("2");
    }));
    EXPECT_EQ(tried, (QStringList{QStringLiteral("s0/0"), QStringLiteral("s2/2")}));
    EXPECT_EQ(ring.Active(), (CredentialPair{QStringLiteral("s2"), QStringLiteral("2")}));

    // None answers: the last one tried stays in force.
    ring.PutInForce(kA);
    EXPECT_FALSE(ring.TryCandidates(candidates, [](const CredentialPair &) { return false; }));
    EXPECT_EQ(ring.Active(), (CredentialPair{QStringLiteral("s2"), QStringLiteral("2")}));
    // No candidates: nothing is tried, nothing changes.
    ring.PutInForce(kA);
    EXPECT_FALSE(ring.TryCandidates({}, [](const CredentialPair &) { return true; }));
    EXPECT_EQ(ring.Active(), kA);
}

TEST(CredentialRing, DrawsAmongTheWorkingPairsOnly)
{
    ApiCredentials credentials;
    CredentialRing ring(credentials);
    ring.PutInForce(kStart);
    EXPECT_FALSE(ring.DrawWorking());
    ring.DrawActive();
    EXPECT_EQ(ring.Active(), kStart);

    credentials.Working = {kA, kB, kC};
    QSet<QString> drawn;
    for (int i = 0; i < 300; ++i) {
        const std::optional<CredentialPair> pair = ring.DrawWorking();
        ASSERT_TRUE(pair);
        EXPECT_TRUE(credentials.Working.contains(*pair));
        drawn << pair->key;
        EXPECT_EQ(ring.Active(), kStart); // a draw alone changes nothing
    }
    EXPECT_EQ(drawn, (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    ring.DrawActive();
    EXPECT_TRUE(credentials.Working.contains(ring.Active()));
}
