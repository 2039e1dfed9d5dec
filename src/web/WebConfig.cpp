#include "web/WebConfig.h"

#include <QFileInfo>
#include <QSettings>

namespace velmora {

WebConfig WebConfig::Load(const QString &iniPath)
{
    WebConfig config;
    if (iniPath.isEmpty() || !QFileInfo::exists(iniPath))
        return config;
    QSettings ini(iniPath, QSettings::IniFormat);

    Endpoints &e = config.endpoints;
    const struct {
        const char *key;
        QString *value;
    } roles[] = {
        {"RulesServer", &e.RulesServer},
        {"MarketItemPage", &e.MarketItemPage},
        {"MallItemPage", &e.MallItemPage},
        {"RegionalItemPage", &e.RegionalItemPage},
        {"MarketLoginPage", &e.MarketLoginPage},
        {"MarketAccountPage", &e.MarketAccountPage},
        {"MarketHome", &e.MarketHome},
        {"MarketImageHost", &e.MarketImageHost},
        {"ApiGateway", &e.ApiGateway},
        {"ItemDetailHost", &e.ItemDetailHost},
        {"SecurityCheckHost", &e.SecurityCheckHost},
        {"MarketDomain", &e.MarketDomain},
        {"MallDomain", &e.MallDomain},
        {"GlobalMallDomain", &e.GlobalMallDomain},
        {"AuctionDomain", &e.AuctionDomain},
        {"PortalDomain", &e.PortalDomain},
        {"WholesaleDomain", &e.WholesaleDomain},
        {"LinkTrackerHost", &e.LinkTrackerHost},
    };
    ini.beginGroup(QStringLiteral("endpoints"));
    for (const auto &role : roles) {
        const QString key = QString::fromLatin1(role.key);
        if (ini.contains(key))
            *role.value = ini.value(key).toString().trimmed();
    }
    ini.endGroup();

    ini.beginGroup(QStringLiteral("web"));
    WebLimits &l = config.limits;
    bool ok = false;
    if (int v = ini.value(QStringLiteral("ShortWaitMs")).toInt(&ok); ok && v > 0)
        l.ShortWaitMs = v;
    if (int v = ini.value(QStringLiteral("LongWaitMs")).toInt(&ok); ok && v > 0)
        l.LongWaitMs = v;
    if (qint64 v = ini.value(QStringLiteral("MaxBodyBytes")).toLongLong(&ok); ok && v > 0)
        l.MaxBodyBytes = v;
    ini.endGroup();
    return config;
}

} // namespace velmora
