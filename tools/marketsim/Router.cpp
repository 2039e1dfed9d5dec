/*
 * Sends each request to a handler chosen by the host role of the local address it arrived on, then
 * by path. Exact routes sit in a hash keyed by role and path. Prefix and pattern routes share one
 * list that is tried in the order added.
 */
#include "Router.h"

void Router::addExact(HostRole role, const QString &path, RequestHandler handler)
{
    // A second registration for the same role and path replaces the first handler.
    m_exact.insert({int(role), path}, std::move(handler));
}

void Router::addPrefix(HostRole role, const QString &prefix, RequestHandler handler)
{
    m_entries.append({role, prefix, QRegularExpression(), false, std::move(handler)});
}

void Router::addPattern(HostRole role, const QRegularExpression &pattern, RequestHandler handler)
{
    // The pattern is re-anchored with its options kept, so "a/b" matches only the whole path and
    // not "/x/a/b/y".
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()),
                                   pattern.patternOptions());
    Q_ASSERT_X(whole.isValid(), "Router", "invalid route pattern");
    m_entries.append({role, QString(), whole, true, std::move(handler)});
}

HttpResponse Router::route(const HttpRequest &request) const
{
    const std::optional<HostRole> role = SimHosts::roleOf(request.localAddress);
    // A local address with no role gets 404 before the path is looked at.
    if (!role)
        return HttpResponse::notFound();
    const QString path = QString::fromLatin1(request.path);
    const auto exact = m_exact.constFind({int(*role), path});
    if (exact != m_exact.constEnd())
        return (*exact)(request);
    for (const Entry &entry : m_entries) {
        if (entry.role != *role)
            continue;
        // Prefixes are compared against the raw, still percent-encoded path.
        const bool hit = entry.isPattern ? entry.pattern.match(path).hasMatch() : path.startsWith(entry.prefix);
        if (hit)
            return entry.handler(request);
    }
    return HttpResponse::notFound();
}
