/*
 * Owns the catalog and every site, wires them into one Router, and serves them all through one
 * HttpServer listening on every simulated address at a single port. handle() sends control paths
 * straight to ControlSite. It logs every other request, checks it against the fault rules by
 * address, path and query, and user agent, and then either routes it or builds the faulted
 * response, adding the global latency. The sites keep references to m_catalog, so a reload
 * replaces its contents in place.
 */
#include "SimServer.h"

#include "SimHosts.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cstdio>

// Members are built in their declared order, so the sites' references to m_catalog depend on it
// being declared before them.
SimServer::SimServer(Catalog catalog, const QString &rulesDir, QObject *parent)
    : QObject(parent)
    , m_catalog(std::move(catalog))
    , m_shopSite(m_catalog)
    , m_shopSearch(m_catalog)
    , m_control(m_log, m_faults, m_shopSite)
    , m_rulesSite(rulesDir)
    , m_marketSite(m_catalog)
    , m_itemPages(m_catalog)
    , m_apiGateway(m_catalog)
    , m_server(new HttpServer([this](const HttpRequest &request) { return handle(request); }, this))
{
    m_rulesSite.install(m_router);
    m_marketSite.install(m_router);
    m_itemPages.install(m_router);
    m_imageSite.install(m_router);
    m_apiGateway.install(m_router);
    m_shopSite.install(m_router);
    m_shopSearch.install(m_router);
    // The shops keep their hosts: a catalog with other shops is refused.
    m_control.setCatalogLoader([this](const QString &path) -> std::optional<QString> {
        QStringList errors;
        std::optional<Catalog> catalog = Catalog::load(path, &errors);
        if (!catalog)
            return errors.join(QStringLiteral("; "));
        if (catalog->shops().size() != m_catalog.shops().size())
            return QStringLiteral("the catalog has other shops");
        m_catalog = std::move(*catalog);
        return std::nullopt;
    });
}

SimServer::~SimServer()
{
    // Connections call back into us; close them before our members go.
    delete m_server;
}

bool SimServer::start(quint16 port, QString *error)
{
    const qsizetype shops = m_catalog.shops().size();
    // Past 254 shops some would have no address, so the server does not start at all. error must
    // be non-null on the failure paths.
    if (shops > SimHosts::MaxShops) {
        *error = QStringLiteral("the catalog has %1 shops; there are addresses for %2").arg(shops).arg(SimHosts::MaxShops);
        return false;
    }
    if (m_server->listen(SimHosts::addresses(int(shops)), port)) {
        // The placeholders are built from port() rather than the argument, and only once listening
        // has succeeded.
        m_rulesSite.setPlaceholders(SimHosts::endpoints(this->port()));
        return true;
    }
    *error = m_server->errorString();
    return false;
}

QString SimServer::baseUrl() const
{
    return SimHosts::baseUrl(HostRole::Rules, port());
}

bool SimServer::writeIni(const QString &path, QString *error) const
{
    // Written under a temporary name and renamed, so a reader never sees
    // half a file.
    const QString temporary = path + QStringLiteral(".tmp%1").arg(QCoreApplication::applicationPid());
    QFile::remove(temporary);
    {
        QSettings ini(temporary, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("endpoints"));
        for (const auto &[key, value] : SimHosts::endpoints(port()))
            ini.setValue(key, value);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            *error = QStringLiteral("cannot write %1").arg(temporary);
            QFile::remove(temporary);
            return false;
        }
    }
    // The file is renamed only after the QSettings scope has closed and synced. A failed write or
    // rename removes the temporary and leaves the old file untouched.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot rename %1 to %2").arg(temporary, path);
        QFile::remove(temporary);
        return false;
    }
    return true;
}

HttpResponse SimServer::handle(const HttpRequest &request)
{
    // Control requests are neither logged nor faulted, so tests can inspect and change the
    // simulator without disturbing either.
    if (ControlSite::isControlPath(request.path))
        return m_control.handle(request);

    m_log.record(request);
    const auto fault = m_faults.take(request.localAddress.toString(), QString::fromLatin1(request.pathAndQuery()),
                                     QString::fromLatin1(request.header("User-Agent")));
    HttpResponse response = fault ? faulted(*fault, request) : m_router.route(request);
    // The global latency also applies to faulted responses, on top of a Latency rule's own delay.
    response.delayMs += m_latencyMs;
    return response;
}

// Latency, Truncate and Trickle still route the request and change only how the answer is
// delivered. Stall and Reset send an empty response carrying only a delivery mode. The remaining
// kinds replace the answer entirely.
HttpResponse SimServer::faulted(const FaultRule &rule, const HttpRequest &request)
{
    HttpResponse response;
    switch (rule.kind) {
    case FaultRule::Kind::Latency:
        response = m_router.route(request);
        response.delayMs += rule.ms;
        break;
    case FaultRule::Kind::Stall:
        response.delivery = HttpResponse::Delivery::Stall;
        break;
    case FaultRule::Kind::Reset:
        response.delivery = HttpResponse::Delivery::Reset;
        break;
    case FaultRule::Kind::Truncate:
        response = m_router.route(request);
        response.delivery = HttpResponse::Delivery::Truncate;
        response.truncateAfter = rule.bytes;
        break;
    case FaultRule::Kind::Status500:
        response = HttpResponse::make(500, "text/html",
                                      "<html><head><title>500</title></head>"
                                      "<body><h1>Internal Server Error</h1></body></html>");
        break;
    case FaultRule::Kind::Captcha:
        // Like a captcha-style shop, the request is answered normally once the login cookie is
        // present.
        response = request.cookie(MarketSite::LoginCookie).isEmpty() ? MarketSite::captchaPage(request)
                                                                    : m_router.route(request);
        break;
    case FaultRule::Kind::Restricted:
        response = MarketSite::restrictedPage();
        break;
    case FaultRule::Kind::Big: {
        // The body starts like a picture of the type asked for, so picture
        // downloads recognise it, or else like a page, so a browser renders
        // it; the rest is filler made on the fly.
        const QByteArray path = request.path.toLower();
        QByteArray type = "text/html";
        QByteArray head = "<html><body>";
        if (path.endsWith(".jpg") || path.endsWith(".jpeg")) {
            type = "image/jpeg";
            head = QByteArray::fromHex("ffd8ffe0");
        } else if (path.endsWith(".png")) {
            type = "image/png";
            head = QByteArray::fromHex("89504e470d0a1a0a");
        } else if (path.endsWith(".gif")) {
            type = "image/gif";
            head = "GIF89a";
        }
        response = HttpResponse::make(200, type, {});
        response.delivery = HttpResponse::Delivery::Stream;
        // A negative byte count means the rule gave none, so the default size is streamed.
        response.streamLength = rule.bytes < 0 ? FaultRule::DefaultBigBytes : rule.bytes;
        response.streamHead = head;
        break;
    }
    case FaultRule::Kind::Redirect:
        response = HttpResponse::make(302, "text/html", "<html><body>Moved</body></html>");
        response.setHeader("Location", rule.to.toUtf8());
        break;
    case FaultRule::Kind::Trickle:
        response = m_router.route(request);
        response.delivery = HttpResponse::Delivery::Trickle;
        // A zero or negative ms keeps the response's own trickle pace.
        if (rule.ms > 0)
            response.trickleMs = rule.ms;
        break;
    case FaultRule::Kind::Empty:
        response = HttpResponse::make(200, "text/html; charset=gbk", {});
        break;
    case FaultRule::Kind::Throttle:
        response = HttpResponse::make(429, "text/html", "<html><body>Too Many Requests</body></html>");
        // Throttle always sends Retry-After, even negative; Unavailable sends it only when it is 0
        // or more.
        response.setHeader("Retry-After", QByteArray::number(rule.retryAfter));
        break;
    case FaultRule::Kind::Unavailable:
        response = HttpResponse::make(503, "text/html", "<html><body>Service Unavailable</body></html>");
        if (rule.retryAfter >= 0)
            response.setHeader("Retry-After", QByteArray::number(rule.retryAfter));
        break;
    }
    return response;
}
