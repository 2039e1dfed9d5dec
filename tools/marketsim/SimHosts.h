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
};

struct SimHost {
    HostRole role;
    const char *address;
    const char *name;
};

// This table is the only place that knows which address plays which role.
namespace SimHosts {

const QList<SimHost> &all();
QList<QHostAddress> addresses();
QString address(HostRole role);
QString name(HostRole role);
std::optional<HostRole> roleOf(const QHostAddress &local);
QString baseUrl(HostRole role, quint16 port);

// The [endpoints] keys of velmora.ini that point the client at these hosts,
// in the order they are written.
QList<QPair<QString, QString>> endpoints(quint16 port);

} // namespace SimHosts
