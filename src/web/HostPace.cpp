/*
 * Tracks, for each lower-cased host name, how many requests are in flight, how many may be, and
 * when a cool-down ends. Callers ask HasRoom before sending, call Took and Freed around each
 * request, and report each answer through Note. A push-back halves the limit and starts a doubling
 * cool-down through PushBack. Runs of clean answers grow the limit by one, back toward the
 * ceiling. Of creates hosts when first needed; an unknown host reads as the ceiling with nothing
 * in flight.
 */
#include "web/HostPace.h"

#include <algorithm>

namespace velmora {

HostPace::HostPace(const BackOffTerms &terms) : m_terms(terms)
{
    // The clamps keep the cool-down at 1 ms or more, the maximum no shorter than the first, and
    // both run lengths at least 1.
    m_terms.firstCoolDownMs = std::max(1, m_terms.firstCoolDownMs);
    m_terms.maxCoolDownMs = std::max(m_terms.firstCoolDownMs, m_terms.maxCoolDownMs);
    m_terms.brokenInARow = std::max(1, m_terms.brokenInARow);
    m_terms.cleanToGrow = std::max(1, m_terms.cleanToGrow);
}

void HostPace::SetCeiling(int ceiling)
{
    m_ceiling = std::max(1, ceiling);
    // Lowering the ceiling cuts limits at once; raising it leaves them to grow through clean runs.
    for (Host &host : m_hosts)
        host.limit = std::min(host.limit, m_ceiling);
}

HostPace::Host &HostPace::Of(const QString &host)
{
    // Host names that differ only in case share one entry.
    auto it = m_hosts.find(host.toLower());
    if (it == m_hosts.end()) {
        Host fresh;
        fresh.limit = m_ceiling;
        fresh.nextCoolDown = m_terms.firstCoolDownMs;
        it = m_hosts.insert(host.toLower(), fresh);
    }
    return *it;
}

int HostPace::Limit(const QString &host) const
{
    const auto it = m_hosts.constFind(host.toLower());
    return it == m_hosts.constEnd() ? m_ceiling : it->limit;
}

int HostPace::InFlight(const QString &host) const
{
    const auto it = m_hosts.constFind(host.toLower());
    return it == m_hosts.constEnd() ? 0 : it->inFlight;
}

bool HostPace::HasRoom(const QString &host, qint64 now) const
{
    const auto it = m_hosts.constFind(host.toLower());
    if (it == m_hosts.constEnd())
        return true;
    // A host without an entry has never been used, so it has room.
    return it->inFlight < it->limit && now >= it->coolEnd;
}

void HostPace::Took(const QString &host)
{
    ++Of(host).inFlight;
}

void HostPace::Freed(const QString &host)
{
    Host &h = Of(host);
    // Kept at zero or above even if Freed is called more often than Took.
    h.inFlight = std::max(0, h.inFlight - 1);
}

bool HostPace::Note(const QString &host, HostAnswer answer, qint64 sentAt, qint64 now, qint64 retryAfterMs)
{
    if (!m_terms.enabled)
        return false;
    Host &h = Of(host);
    switch (answer) {
    case HostAnswer::Clean:
        // A clean answer ends any run of broken ones.
        h.broken = 0;
        if (++h.clean >= m_terms.cleanToGrow) {
            // A host that answered a whole run cleanly has recovered: one
            // more request, and the next push-back starts afresh.
            h.clean = 0;
            h.limit = std::min(m_ceiling, h.limit + 1);
            h.nextCoolDown = m_terms.firstCoolDownMs;
        }
        return false;
    case HostAnswer::Failed:
        h.broken = 0;
        return false;
    case HostAnswer::Broken:
        // With brokenInARow 3, the first two Broken answers return false; the third, and any later
        // one in the same run, is a push-back.
        if (++h.broken < m_terms.brokenInARow)
            return false;
        // A broken run carries no Retry-After, so the cool-down uses nextCoolDown.
        retryAfterMs = -1;
        break;
    case HostAnswer::Refused:
        break;
    }
    // lastPushBack starts at -1, so until a first push-back this never holds.
    if (sentAt < h.lastPushBack) {
        // Sent before the host pushed back: the push-back counted it already.
        if (retryAfterMs >= 0)
            h.coolEnd = std::max(h.coolEnd, now + std::min<qint64>(retryAfterMs, m_terms.maxCoolDownMs));
        return true;
    }
    PushBack(h, now, retryAfterMs);
    return true;
}

void HostPace::PushBack(Host &host, qint64 now, qint64 retryAfterMs)
{
    // The limit halves with a floor of one: 6, 3, 1, 1.
    host.limit = std::max(1, host.limit / 2);
    host.clean = 0;
    // A Retry-After is capped at the maximum: with 120000, a 300000 ms Retry-After waits 120000.
    const qint64 wait = retryAfterMs >= 0 ? std::min<qint64>(retryAfterMs, m_terms.maxCoolDownMs) : host.nextCoolDown;
    // The doubling moves on even when a Retry-After set this wait: 5000, 10000, 20000, up to the
    // maximum.
    host.nextCoolDown = std::min<qint64>(qint64(host.nextCoolDown) * 2, m_terms.maxCoolDownMs);
    // A cool-down already running longer is never shortened.
    host.coolEnd = std::max(host.coolEnd, now + wait);
    host.lastPushBack = now;
}

void HostPace::Halve(const QString &host)
{
    if (!m_terms.enabled)
        return;
    Host &h = Of(host);
    // Unlike PushBack, this leaves the cool-down and nextCoolDown as they are.
    h.limit = std::max(1, h.limit / 2);
    h.clean = 0;
}

qint64 HostPace::CoolEnd(const QString &host) const
{
    const auto it = m_hosts.constFind(host.toLower());
    return it == m_hosts.constEnd() ? 0 : it->coolEnd;
}

qint64 HostPace::NextCoolEnd(qint64 now) const
{
    qint64 next = -1;
    for (const Host &host : m_hosts) {
        // Cool-downs that have already ended are skipped, so a result is always after now.
        if (host.coolEnd > now && (next < 0 || host.coolEnd < next))
            next = host.coolEnd;
    }
    return next;
}

} // namespace velmora
