#pragma once

#include "FaultRules.h"
#include "HttpResponse.h"
#include "RequestLog.h"

// The /__sim/ pages through which tests read the request log and set fault
// rules. They answer on every host and are neither logged nor faulted.
class ControlSite
{
public:
    ControlSite(RequestLog &log, FaultRules &faults);

    static bool isControlPath(const QByteArray &path);
    HttpResponse handle(const HttpRequest &request);

private:
    RequestLog &m_log;
    FaultRules &m_faults;
};
