#pragma once

#include "FaultRules.h"
#include "HttpResponse.h"
#include "RequestLog.h"

class ShopSite;

// The /__sim/ pages through which tests read the request log and set fault
// rules, and learn the shops' addresses (/__sim/shops). They answer on
// every host and are neither logged nor faulted.
class ControlSite
{
public:
    ControlSite(RequestLog &log, FaultRules &faults, const ShopSite &shops);

    static bool isControlPath(const QByteArray &path);
    HttpResponse handle(const HttpRequest &request);

private:
    RequestLog &m_log;
    FaultRules &m_faults;
    const ShopSite &m_shops;
};
