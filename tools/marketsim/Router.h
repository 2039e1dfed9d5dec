#pragma once

#include "HttpResponse.h"
#include "SimHosts.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

// Picks the handler for a request by the host it came in on and its path.
// Sites register their pages here, so a new page is one more registration.
class Router
{
public:
    // The whole (still percent-encoded) path equals `path`.
    void addExact(HostRole role, const QString &path, RequestHandler handler);
    // The path starts with `prefix`.
    void addPrefix(HostRole role, const QString &prefix, RequestHandler handler);
    // The path matches the pattern as a whole.
    void addPattern(HostRole role, const QRegularExpression &pattern, RequestHandler handler);

    // Exact paths win; then prefixes and patterns in the order added.
    // Unknown hosts and paths get 404.
    HttpResponse route(const HttpRequest &request) const;

private:
    struct Entry {
        HostRole role;
        QString prefix;
        QRegularExpression pattern;
        bool isPattern;
        RequestHandler handler;
    };
    QHash<QPair<int, QString>, RequestHandler> m_exact;
    QList<Entry> m_entries;
};
