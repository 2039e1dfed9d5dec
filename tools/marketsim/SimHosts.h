#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The marketplace hosts that marketsim stands in for. Each one gets its own
// loopback address and all of them share one port, so a client can tell the
// hosts apart by address alone, as it would on the real network.
enum class HostRole {
    Rules,       // our rules server, serving the rule set at /soft/
    Market,      // marketplace main host: home, item, shop and login pages
    Mall,        // mall host
    ItemDetail,  // item description host
    Picture,     // picture host
    Regional,    // regional item page host
    Security,    // security check host
    ApiGateway,  // open-platform REST gateway
    Shop,        // a shop's own host; one address per shop, see shopAddress()
};

struct SimHost {
    HostRole role;
    const char *address;
    const char *name;
};

// This table is the only place that knows which address plays which role.
namespace SimHosts {

// The hosts with one address each; shops are not among them.
const QList<SimHost> &all();
QList<QHostAddress> addresses();
QString address(HostRole role);
QString name(HostRole role);
std::optional<HostRole> roleOf(const QHostAddress &local);
QString baseUrl(HostRole role, quint16 port);

// Shops live on their own hosts, as on the marketplace (shopNNN.<domain>):
// shop k of the catalog (0-based, in catalog order) at 127.0.1.(k + 1).
constexpr int MaxShops = 254;
QString shopAddress(int index);
QString shopBaseUrl(int index, quint16 port);
// The shop index of a local address in the shop range, or nothing.
std::optional<int> shopIndex(const QHostAddress &local);

// Every address to listen on: the role hosts, then one per shop.
QList<QHostAddress> addresses(int shopCount);

// The [endpoints] keys of velmora.ini that point the client at these hosts,
// in the order they are written.
QList<QPair<QString, QString>> endpoints(quint16 port);

} // namespace SimHosts
