#include "SimHosts.h"

namespace SimHosts {

const QList<SimHost> &all()
{
    static const QList<SimHost> hosts = {
        {HostRole::Rules, "127.0.0.1", "rules"},
        {HostRole::Market, "127.0.0.2", "market"},
        {HostRole::Mall, "127.0.0.3", "mall"},
        {HostRole::ItemDetail, "127.0.0.4", "itemdetail"},
        {HostRole::Picture, "127.0.0.5", "picture"},
        {HostRole::Regional, "127.0.0.6", "regional"},
        {HostRole::Security, "127.0.0.7", "security"},
        {HostRole::ApiGateway, "127.0.0.8", "api"},
    };
    return hosts;
}

QList<QHostAddress> addresses()
{
    QList<QHostAddress> result;
    for (const SimHost &host : all())
        result.append(QHostAddress(QString::fromLatin1(host.address)));
    return result;
}

QString address(HostRole role)
{
    for (const SimHost &host : all()) {
        if (host.role == role)
            return QString::fromLatin1(host.address);
    }
    Q_ASSERT_X(false, "SimHosts", "role missing from the host table");
    return QString();
}

QString name(HostRole role)
{
    for (const SimHost &host : all()) {
        if (host.role == role)
            return QString::fromLatin1(host.name);
    }
    Q_ASSERT_X(false, "SimHosts", "role missing from the host table");
    return QString();
}

std::optional<HostRole> roleOf(const QHostAddress &local)
{
    // Connections accepted on an IPv4 socket may still report a mapped address.
    bool ok = false;
    const quint32 ip4 = local.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    for (const SimHost &host : all()) {
        if (QHostAddress(QString::fromLatin1(host.address)).toIPv4Address() == ip4)
            return host.role;
    }
    return std::nullopt;
}

QString baseUrl(HostRole role, quint16 port)
{
    return QStringLiteral("http://%1:%2").arg(address(role)).arg(port);
}

QList<QPair<QString, QString>> endpoints(quint16 port)
{
    return {
        {QStringLiteral("RulesServer"), baseUrl(HostRole::Rules, port)},
        {QStringLiteral("MarketItemPage"), baseUrl(HostRole::Market, port)},
        {QStringLiteral("MallItemPage"), baseUrl(HostRole::Mall, port)},
        {QStringLiteral("RegionalItemPage"), baseUrl(HostRole::Regional, port)},
        {QStringLiteral("MarketLoginPage"), baseUrl(HostRole::Market, port)},
        {QStringLiteral("MarketAccountPage"), baseUrl(HostRole::Market, port)},
        {QStringLiteral("MarketHome"), baseUrl(HostRole::Market, port)},
        {QStringLiteral("MarketImageHost"), baseUrl(HostRole::Picture, port)},
        {QStringLiteral("ApiGateway"), baseUrl(HostRole::ApiGateway, port)},
        {QStringLiteral("ItemDetailHost"), address(HostRole::ItemDetail)},
        {QStringLiteral("SecurityCheckHost"), address(HostRole::Security)},
        {QStringLiteral("MarketDomain"), address(HostRole::Market)},
        {QStringLiteral("MallDomain"), address(HostRole::Mall)},
        // Hosts we do not simulate get names that can never resolve.
        {QStringLiteral("GlobalMallDomain"), QStringLiteral("globalmall.invalid")},
        {QStringLiteral("AuctionDomain"), QStringLiteral("auction.invalid")},
        {QStringLiteral("PortalDomain"), QStringLiteral("portal.invalid")},
        {QStringLiteral("WholesaleDomain"), QStringLiteral("wholesale.invalid")},
    };
}

} // namespace SimHosts
