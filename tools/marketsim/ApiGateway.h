#pragma once

#include "HttpResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class Catalog;
struct CatalogItem;
class Router;

// The open platform's REST router on the API gateway host. It knows one
// method, "taobao.item.get", and checks a request the way the platform
// does: a known app key, the MD5 signature over the secret and the sorted
// parameters, a timestamp close to its own clock, sign method "md5",
// version "2.0" and format "xml". It answers UTF-8 XML: the item with the
// fields asked for, or the platform's error response.
class ApiGateway
{
public:
    static constexpr const char *Path = "/router/rest";
    static constexpr const char *Method = "taobao.item.get";
    // How far a request's timestamp may lie from the gateway's clock.
    static constexpr int TimestampToleranceSeconds = 600;

    using Parameters = QList<QPair<QString, QString>>;
    using Clock = std::function<QDateTime()>;

    explicit ApiGateway(const Catalog &catalog);
    void install(Router &router);
    // The local clock that timestamps are compared with.
    void setClock(Clock clock);

    HttpResponse handle(const HttpRequest &request) const;

    // Form decoding: pairs split at "&" and the first "=", "+" read as a
    // space, %XX as UTF-8 bytes. Where a name repeats, the first one counts.
    static Parameters decodeForm(const QByteArray &encoded);
    // Upper-case hexadecimal MD5 of the UTF-8 bytes of: the secret, each
    // name directly followed by its value in ascending order of the names
    // ("sign" itself left out), the secret.
    static QString sign(const Parameters &parameters, const QString &secret);

    static QByteArray errorXml(int code, const QString &message, const QString &subCode,
                               const QString &subMessage);
    // <item_get_response><item>...</item></item_get_response> with the
    // fields asked for, in the platform's order; pictures and links on the
    // hosts of a server on `port`. Fields it does not know, and fields
    // without a value, are left out, as the platform does.
    QByteArray itemXml(const CatalogItem &item, const QStringList &fields, quint16 port) const;

private:
    const Catalog &m_catalog;
    Clock m_clock;
};
