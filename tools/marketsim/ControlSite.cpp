/*
 * Answers the simulator's control requests by exact path: it reads or clears the shared request
 * log, adds or clears fault rules, lists the shops for the port the request came in on, and swaps
 * the catalog once a loader is set. The log, rules and shops are held by reference, so their
 * owners must outlive this object.
 */
#include "ControlSite.h"

#include "ShopSite.h"

#include <QUrlQuery>

ControlSite::ControlSite(RequestLog &log, FaultRules &faults, const ShopSite &shops)
    : m_log(log)
    , m_faults(faults)
    , m_shops(shops)
{
}

bool ControlSite::isControlPath(const QByteArray &path)
{
    return path.startsWith("/__sim/");
}

HttpResponse ControlSite::handle(const HttpRequest &request)
{
    const QByteArray &path = request.path;
    if (path == "/__sim/log")
        return HttpResponse::json(m_log.toJson());
    if (path == "/__sim/shops")
        return HttpResponse::json(m_shops.shopsJson(request.localPort));
    if (path == "/__sim/log/clear") {
        m_log.clear();
        return HttpResponse::text(200, QStringLiteral("ok"));
    }
    if (path == "/__sim/faults/clear") {
        m_faults.clear();
        return HttpResponse::text(200, QStringLiteral("ok"));
    }
    if (path == "/__sim/fault") {
        QString error;
        const auto rule = FaultRules::parse(request.queryItems(), &error);
        if (!rule)
            return HttpResponse::text(400, error);
        m_faults.add(*rule);
        return HttpResponse::text(200, QStringLiteral("ok"));
    }
    // Without a loader this falls through to the 404. A missing file item reaches the loader as an
    // empty string.
    if (path == "/__sim/catalog" && m_loadCatalog) {
        const QString file = request.queryItems().queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
        if (const std::optional<QString> error = m_loadCatalog(file))
            return HttpResponse::text(400, *error);
        return HttpResponse::text(200, QStringLiteral("ok"));
    }
    return HttpResponse::text(404, QStringLiteral("unknown control page"));
}
