#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace velmora {

// How a host that pushes back is answered (section [web] of velmora.ini).
struct BackOffTerms
{
    bool enabled = true;
    int firstCoolDownMs = 5000;   // without a Retry-After; doubles on each further push-back
    int maxCoolDownMs = 120000;   // and never longer, Retry-After included
    int brokenInARow = 3;         // resets or time-outs in a row that count as a push-back
    int cleanToGrow = 20;         // clean answers in a row that give the host one more request
};

// What an answer tells about its host.
enum class HostAnswer {
    Clean,    // an answer that is neither of the others
    Refused,  // 429 or 503: the host asks us to slow down
    Broken,   // the connection was reset or the request timed out
    Failed,   // any other failure: no sign either way
};

// The requests in flight to each host and how many each host may take at
// once: up to the ceiling, halved when the host pushes back, and after a
// cool-down grown again by one for every run of clean answers. Times are
// milliseconds on the caller's clock, so that the rules can be followed
// without waiting.
class HostPace
{
public:
    explicit HostPace(const BackOffTerms &terms = {});

    // The most requests in flight to one host; a host's limit never
    // exceeds it and is cut to it when it was higher.
    void SetCeiling(int ceiling);
    int Ceiling() const { return m_ceiling; }

    int Limit(const QString &host) const;
    int InFlight(const QString &host) const;
    // Whether a request to the host may go now: it is below its limit and
    // not cooling down.
    bool HasRoom(const QString &host, qint64 now) const;
    void Took(const QString &host);
    void Freed(const QString &host);

    // Notes an answer of a request that was sent at sentAt. A push-back
    // (Refused, or the last of a run of Broken ones) halves the host's
    // limit and starts its cool-down, unless the request left before the
    // host's last push-back, which already accounted for it: then only a
    // longer Retry-After stretches the cool-down. retryAfterMs < 0 when the
    // answer gave none. Returns whether the answer was a push-back.
    bool Note(const QString &host, HostAnswer answer, qint64 sentAt, qint64 now, qint64 retryAfterMs = -1);
    // The host showed its check page: its limit is halved, no cool-down.
    void Halve(const QString &host);

    // The end of the host's cool-down; at or before now when there is none.
    qint64 CoolEnd(const QString &host) const;
    // The earliest end of a cool-down after now; -1 when none is running.
    qint64 NextCoolEnd(qint64 now) const;

private:
    struct Host
    {
        int limit = 0;
        int inFlight = 0;
        int broken = 0;           // resets and time-outs in a row
        int clean = 0;            // clean answers since the last change
        qint64 coolEnd = 0;
        qint64 lastPushBack = -1; // when the last push-back began the cool-down
        qint64 nextCoolDown = 0;  // the cool-down of the next push-back without a Retry-After
    };

    Host &Of(const QString &host);
    void PushBack(Host &host, qint64 now, qint64 retryAfterMs);

    BackOffTerms m_terms;
    int m_ceiling = 6;
    QHash<QString, Host> m_hosts; // by lower-case host name
};

} // namespace velmora
