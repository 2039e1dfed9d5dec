/*
 * Parses fault rules from control-request queries and, for each incoming request, picks the first
 * stored rule that applies. parse() validates the kind, patterns, host and numbers into a
 * FaultRule. take() filters each rule by host, path, agent and a seeded share, lets passes()
 * advance throttle and unavailable timing, counts down limited rules and returns a copy of the one
 * applied. That timing lives in the stored rule, so it only stays right if take() sees every
 * matching request.
 */
#include "FaultRules.h"

#include <QHostAddress>

#include <algorithm>
#include <limits>

namespace {

struct KindName {
    FaultRule::Kind kind;
    const char *name;
};

// kindFromName() and kindName() scan this table in order, so each kind and each name must appear
// once; a kind missing here would get an empty name.
const KindName kindNames[] = {
    {FaultRule::Kind::Latency, "latency"},
    {FaultRule::Kind::Stall, "stall"},
    {FaultRule::Kind::Reset, "reset"},
    {FaultRule::Kind::Truncate, "truncate"},
    {FaultRule::Kind::Status500, "500"},
    {FaultRule::Kind::Captcha, "captcha"},
    {FaultRule::Kind::Restricted, "restricted"},
    {FaultRule::Kind::Big, "big"},
    {FaultRule::Kind::Empty, "empty"},
    {FaultRule::Kind::Redirect, "redirect"},
    {FaultRule::Kind::Trickle, "trickle"},
    {FaultRule::Kind::Throttle, "throttle"},
    {FaultRule::Kind::Unavailable, "unavailable"},
};

// Reads a non-negative whole number; missing is fine, anything else is not.
bool readNumber(const QUrlQuery &query, const QString &key, qint64 max, qint64 *out, QString *error)
{
    // An absent key leaves *out at the caller's default. A key given with an empty value fails to
    // convert and counts as an error.
    if (!query.hasQueryItem(key))
        return true;
    const QString text = query.queryItemValue(key, QUrl::FullyDecoded);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > max) {
        *error = QStringLiteral("%1 must be a whole number from 0 to %2, not \"%3\"").arg(key).arg(max).arg(text);
        return false;
    }
    *out = value;
    return true;
}

// FNV-1a: the same on every run and machine, unlike qHash.
quint64 stableHash(const QByteArray &bytes)
{
    quint64 hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool inShare(const FaultRule &rule, const QString &request)
{
    // Percent 0 never applies, since no remainder is below 0.
    if (rule.percent >= 100)
        return true;
    // Seed, kind name and host plus path and query form the key, so a given request lands in or
    // out of the share the same way on every call. The remainder 0..99 is compared with percent,
    // so percent=30 takes the requests whose remainder is 0..29.
    const QByteArray key = QByteArray::number(rule.seed) + ' ' + FaultRule::kindName(rule.kind).toUtf8() + ' '
        + request.toUtf8();
    return stableHash(key) % 100 < quint64(rule.percent);
}

// The rule's numbers from the query; false (with the error) when one is
// out of its range.
bool readNumbers(const QUrlQuery &query, FaultRule &rule, QString *error)
{
    qint64 ms = 0;
    qint64 times = -1;
    qint64 percent = 100;
    qint64 seed = 0;
    qint64 rate = 0;
    qint64 retry = -1;
    // Rate and retry are read, and the throttle checked, before the other numbers, so a throttle
    // without a rate reports that ahead of any later range error.
    if (!readNumber(query, QStringLiteral("rate"), 100000, &rate, error)
        || !readNumber(query, QStringLiteral("retry"), 86400, &retry, error))
        return false;
    if (rule.kind == FaultRule::Kind::Throttle && rate < 1) {
        *error = QStringLiteral("a throttle needs rate=N from 1 up");
        return false;
    }
    rule.rate = int(rate);
    rule.retryAfter = int(retry);
    if (!readNumber(query, QStringLiteral("ms"), 600000, &ms, error)
        || !readNumber(query, QStringLiteral("bytes"), qint64(1) << 40, &rule.bytes, error)
        || !readNumber(query, QStringLiteral("times"), 1000000000, &times, error)
        || !readNumber(query, QStringLiteral("percent"), 100, &percent, error)
        || !readNumber(query, QStringLiteral("seed"), std::numeric_limits<qint64>::max(), &seed, error))
        return false;
    // Times stays -1 when absent, meaning no limit; parse() rejects an explicit 0.
    rule.percent = int(percent);
    rule.seed = quint64(seed);
    rule.ms = int(ms);
    rule.times = int(times);
    return true;
}

} // namespace

std::optional<FaultRule::Kind> FaultRule::kindFromName(const QString &name)
{
    for (const KindName &entry : kindNames) {
        if (name == QLatin1String(entry.name))
            return entry.kind;
    }
    return std::nullopt;
}

QString FaultRule::kindName(Kind kind)
{
    for (const KindName &entry : kindNames) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return {};
}

std::optional<FaultRule> FaultRules::parse(const QUrlQuery &query, QString *error)
{
    FaultRule rule;
    const QString kindText = query.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
    const auto kind = FaultRule::kindFromName(kindText);
    if (!kind) {
        *error = QStringLiteral("unknown fault kind \"%1\"").arg(kindText);
        return std::nullopt;
    }
    rule.kind = *kind;

    // An empty path or agent pattern still sets hasPath or hasAgent, and it matches every request.
    if (query.hasQueryItem(QStringLiteral("path"))) {
        rule.hasPath = true;
        rule.path = QRegularExpression(query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded));
        if (!rule.path.isValid()) {
            *error = QStringLiteral("bad path pattern: %1").arg(rule.path.errorString());
            return std::nullopt;
        }
    }
    if (query.hasQueryItem(QStringLiteral("agent"))) {
        rule.hasAgent = true;
        rule.agent = QRegularExpression(query.queryItemValue(QStringLiteral("agent"), QUrl::FullyDecoded));
        if (!rule.agent.isValid()) {
            *error = QStringLiteral("bad agent pattern: %1").arg(rule.agent.errorString());
            return std::nullopt;
        }
    }
    if (query.hasQueryItem(QStringLiteral("host"))) {
        rule.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        // Only a literal address is accepted, because take() compares it as a QHostAddress with
        // the connection's local address.
        if (QHostAddress(rule.host).isNull()) {
            *error = QStringLiteral("host must be an address such as 127.0.0.2, not \"%1\"").arg(rule.host);
            return std::nullopt;
        }
    }
    if (!readNumbers(query, rule, error))
        return std::nullopt;
    rule.to = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    if (rule.kind == FaultRule::Kind::Redirect && rule.to.isEmpty()) {
        *error = QStringLiteral("a redirect needs to=ADDRESS");
        return std::nullopt;
    }
    if (rule.times == 0) {
        *error = QStringLiteral("times must be at least 1");
        return std::nullopt;
    }
    return rule;
}

void FaultRules::add(const FaultRule &rule)
{
    m_rules.append(rule);
}

void FaultRules::clear()
{
    m_rules.clear();
}

// Whether a throttle lets the request through (using up a token), or an
// unavailable rule is over; every other rule applies.
bool FaultRules::passes(FaultRule &rule, qint64 now) const
{
    // The first matching request starts the clock. Until ms milliseconds have passed the rule
    // applies; after that it passes, and take() removes it.
    if (rule.kind == FaultRule::Kind::Unavailable) {
        if (rule.firstMs < 0)
            rule.firstMs = now;
        return now - rule.firstMs >= rule.ms;
    }
    if (rule.kind != FaultRule::Kind::Throttle)
        return false;
    // A token a 1/rate of a second: in thousandths, a rate a millisecond.
    const qint64 full = qint64(rule.rate) * 1000;
    // The first call starts the bucket full, so a rate of R lets a burst of R requests through at
    // once.
    if (rule.credit < 0)
        rule.credit = full;
    // Credit grows by rate thousandths per millisecond, capped at rate*1000. With rate=2, two
    // back-to-back requests spend the 2000; 250 ms later the credit is 500, still below the 1000 a
    // request costs, so the third is throttled.
    rule.credit = std::min(full, rule.credit + (now - rule.lastMs) * rule.rate);
    rule.lastMs = now;
    if (rule.credit < 1000)
        return false;
    rule.credit -= 1000;
    return true;
}

std::optional<FaultRule> FaultRules::take(const QString &localHost, const QString &pathAndQuery,
                                          const QString &userAgent)
{
    const QHostAddress local(localHost);
    const QString request = localHost + pathAndQuery;
    const qint64 now = m_clock ? m_clock() : m_steady.elapsed();
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        FaultRule &rule = m_rules[i];
        if (!rule.host.isEmpty() && !QHostAddress(rule.host).isEqual(local, QHostAddress::TolerantConversion))
            continue;
        if (rule.hasPath && !rule.path.match(pathAndQuery).hasMatch())
            continue;
        if (rule.hasAgent && !rule.agent.match(userAgent).hasMatch())
            continue;
        if (rule.percent < 100 && !inShare(rule, request))
            continue;
        // A throttle that lets the request through, or an unavailable rule whose time is over,
        // does not apply. The expired unavailable rule is dropped, and the index is stepped back
        // so the next rule is not skipped.
        if (passes(rule, now)) {
            if (rule.kind == FaultRule::Kind::Unavailable)
                m_rules.removeAt(i--);
            continue;
        }
        FaultRule applied = rule;
        // Rounds the missing credit up to whole seconds, at least 1: rate=2 with 500 credit gives
        // (1000-500+1999)/2000 = 1.
        if (rule.kind == FaultRule::Kind::Throttle && rule.retryAfter < 0) // the seconds until a token is back
            applied.retryAfter = int(std::max<qint64>(1, (1000 - rule.credit + qint64(rule.rate) * 1000 - 1)
                                                           / (qint64(rule.rate) * 1000)));
        // A limited rule is removed when its last time is used; -1 never reaches zero.
        if (rule.times > 0 && --rule.times == 0)
            m_rules.removeAt(i);
        return applied;
    }
    return std::nullopt;
}
