#pragma once

#include "FaultRules.h"
#include "HttpResponse.h"
#include "RequestLog.h"

#include <functional>
#include <optional>

class ShopSite;

// The /__sim/ pages through which tests read the request log and set fault
// rules, and learn the shops' addresses (/__sim/shops). They answer on
// every host and are neither logged nor faulted. /__sim/catalog?file=PATH
// puts the catalog in that file in place of the one served, so that a test
// can change items between two runs of the program.
class ControlSite
{
public:
    ControlSite(RequestLog &log, FaultRules &faults, const ShopSite &shops);

    static bool isControlPath(const QByteArray &path);
    HttpResponse handle(const HttpRequest &request);
    // Loads and serves the catalog at a path; the reason when it cannot.
    using CatalogLoader = std::function<std::optional<QString>(const QString &path)>;
    void setCatalogLoader(CatalogLoader loader) { m_loadCatalog = std::move(loader); }

private:
    CatalogLoader m_loadCatalog;
    RequestLog &m_log;
    FaultRules &m_faults;
    const ShopSite &m_shops;
};
