#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

// One way of misbehaving, and which requests it applies to.
struct FaultRule {
    enum class Kind {
        Latency, Stall, Reset, Truncate, Status500, Captcha, Restricted, Big, Empty, Redirect, Trickle,
        Throttle,    // beyond `rate` requests a second: 429 with Retry-After
        Unavailable, // 503 for `ms` from the first request it answers
    };

    Kind kind = Kind::Latency;
    bool hasPath = false;
    QRegularExpression path;  // unanchored, against path plus "?" + query
    QString host;             // local address the request came in on, empty = any
    bool hasAgent = false;
    QRegularExpression agent; // unanchored, against the User-Agent header
    int ms = 0;               // latency; trickle: the time between two bytes
    qint64 bytes = -1;        // big: body size; truncate: body bytes sent
    int times = -1;           // requests left to apply to; -1 = no limit
    QString to;               // redirect: the Location to send
    int percent = 100;        // the share of matching requests it applies to
    quint64 seed = 0;         // which share: the same seed picks the same requests
    int rate = 0;             // throttle: requests a second (and the burst)
    int retryAfter = -1;      // throttle, unavailable: the Retry-After in seconds; -1: throttle's own, none for 503

    // What a throttle or an unavailable rule counts as time goes by.
    qint64 credit = -1;       // throttle: thousandths of the requests it lets through now; -1 until the first
    qint64 lastMs = 0;        // throttle: when tokens were last counted
    qint64 firstMs = -1;      // unavailable: when it first answered

    static constexpr qint64 DefaultBigBytes = 50 * 1024 * 1024;

    static std::optional<Kind> kindFromName(const QString &name);
    static QString kindName(Kind kind);
};

// The fault rules in force. The first rule that matches a request applies to
// it and, when limited, uses up one of its times.
class FaultRules
{
public:
    // Reads a rule from the query of a control request:
    // kind=KIND[&path=REGEX][&host=ADDR][&agent=REGEX][&ms=N][&bytes=N]
    // [&times=N][&to=URL][&percent=P&seed=S]. With a percent below 100 a rule
    // applies to that share of the requests it matches; which ones depends
    // only on the seed, the rule's kind and the request (host, path and
    // query): a request in the share fails every time it is asked, so neither
    // the order of requests nor how often a client retries changes the draw.
    // An agent pattern keeps a rule to one client (the program's own
    // requests, not its browser's, say).
    //
    // kind=throttle&rate=R lets R requests a second through (a token bucket
    // that holds R) and answers the others 429 with a Retry-After of the
    // seconds until one would go through (or retry=S); the requests it lets
    // through go on to the later rules. kind=unavailable&ms=T answers 503
    // for T milliseconds from the first request it answers, with
    // Retry-After S when retry=S is given, and then is gone.
    static std::optional<FaultRule> parse(const QUrlQuery &query, QString *error);

    FaultRules() { m_steady.start(); }

    void add(const FaultRule &rule);
    void clear();
    qsizetype size() const { return m_rules.size(); }

    std::optional<FaultRule> take(const QString &localHost, const QString &pathAndQuery,
                                  const QString &userAgent = QString());
    // The clock in milliseconds that throttling counts by; a steady clock
    // unless a test sets one.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    bool passes(FaultRule &rule, qint64 now) const;

    QList<FaultRule> m_rules;
    std::function<qint64()> m_clock;
    QElapsedTimer m_steady;

};
