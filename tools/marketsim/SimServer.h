#pragma once

#include "ApiGateway.h"
#include "Catalog.h"
#include "ControlSite.h"
#include "FaultRules.h"
#include "HttpServer.h"
#include "ImageSite.h"
#include "ItemPages.h"
#include "MarketSite.h"
#include "RequestLog.h"
#include "Router.h"
#include "RulesSite.h"
#include "ShopSearch.h"
#include "ShopSite.h"

#include <QObject>

#include <memory>

// The whole stand-in: every host on its loopback address, the sites behind
// them, the request log and the fault rules.
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(Catalog catalog, const QString &rulesDir, QObject *parent = nullptr);
    ~SimServer() override;

    bool start(quint16 port, QString *error);
    quint16 port() const { return m_server->port(); }
    // The rules server address, which is also what the program prints.
    QString baseUrl() const;
    // Writes the [endpoints] section that points the client at us.
    bool writeIni(const QString &path, QString *error) const;

    void setLatency(int ms) { m_latencyMs = ms; }

    const Catalog &catalog() const { return m_catalog; }
    Router &router() { return m_router; }
    RulesSite &rulesSite() { return m_rulesSite; }
    RequestLog &requestLog() { return m_log; }
    FaultRules &faultRules() { return m_faults; }

    HttpResponse handle(const HttpRequest &request);

private:
    HttpResponse faulted(const FaultRule &rule, const HttpRequest &request);

    Catalog m_catalog;
    RequestLog m_log;
    FaultRules m_faults;
    ShopSite m_shopSite;
    ShopSearch m_shopSearch;
    ControlSite m_control;
    Router m_router;
    RulesSite m_rulesSite;
    MarketSite m_marketSite;
    ItemPages m_itemPages;
    ImageSite m_imageSite;
    ApiGateway m_apiGateway;
    HttpServer *m_server;
    int m_latencyMs = 0;
};
