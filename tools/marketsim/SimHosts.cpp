#include "SimHosts.h"

namespace SimHosts {

const QList<SimHost> &all()
{
    // A function-local static, built once on first use. Its order is the order of the listen list
    // and of the lookups.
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
    // The assert fires only in debug builds; a release build returns an empty address.
    Q_ASSERT_X(false, "SimHosts", "role missing from the host table");
    return QString();
}

QString name(HostRole role)
{
    // Shop has no single address and so no table row, which is why its name is answered before the
    // table search.
    if (role == HostRole::Shop)
        return QStringLiteral("shop");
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
    // A pure IPv6 address has no IPv4 form and is never a simulated host.
    const quint32 ip4 = local.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    for (const SimHost &host : all()) {
        if (QHostAddress(QString::fromLatin1(host.address)).toIPv4Address() == ip4)
            return host.role;
    }
    // The 127.0.0.x table is checked first, and any address in the shop range counts as Shop
    // whether or not the catalog has that many shops.
    if (shopIndex(local))
        return HostRole::Shop;
    return std::nullopt;
}

QString baseUrl(HostRole role, quint16 port)
{
    return QStringLiteral("http://%1:%2").arg(address(role)).arg(port);
}

namespace {

// 127.0.1.0: the network below the shop addresses.
constexpr quint32 ShopNetwork = (127u << 24) | (1u << 8);

} // namespace

QString shopAddress(int index)
{
    Q_ASSERT_X(index >= 0 && index < MaxShops, "SimHosts", "shop index out of the address range");
    return QHostAddress(ShopNetwork + quint32(index) + 1).toString();
}

QString shopBaseUrl(int index, quint16 port)
{
    return QStringLiteral("http://%1:%2").arg(shopAddress(index)).arg(port);
}

std::optional<int> shopIndex(const QHostAddress &local)
{
    bool ok = false;
    const quint32 ip4 = local.toIPv4Address(&ok);
    if (!ok || ip4 <= ShopNetwork || ip4 > ShopNetwork + quint32(MaxShops))
        return std::nullopt;
    return int(ip4 - ShopNetwork - 1);
}

QList<QHostAddress> addresses(int shopCount)
{
    QList<QHostAddress> result = addresses();
    // The count is capped at MaxShops, and zero or a negative count adds no shop addresses.
    for (int i = 0; i < qMin(shopCount, MaxShops); ++i)
        result.append(QHostAddress(shopAddress(i)));
    return result;
}

QList<QPair<QString, QString>> endpoints(quint16 port)
{
    // Several client keys share the main host's base URL. The Host and Domain keys get a bare
    // address without scheme or port.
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
