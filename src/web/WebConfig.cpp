#include "web/WebConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace velmora {

namespace {

// The first line (from 1) that is neither blank, a comment, a "[section]"
// nor "key=value" with its quotes closed; 0 when every line is. QSettings
// reads past such lines silently (an open quote swallows the lines after
// it), so they are caught before it reads the file.
int MalformedLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return int(n + 1);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return int(n + 1);
        int quotes = 0;
        for (qsizetype i = equals + 1; i < line.size(); ++i) {
            if (line.at(i) == '\\')
                ++i; // an escaped character, quotes included
            else if (line.at(i) == '"')
                ++quotes;
        }
        if (quotes % 2 != 0)
            return int(n + 1);
    }
    return 0;
}

} // namespace

WebConfig WebConfig::Load(const QString &iniPath)
{
    WebConfig config;
    if (iniPath.isEmpty() || !QFileInfo::exists(iniPath))
        return config;
    // A settings file read in part would send the program to the real
    // marketplace with the rest of its values: all of it, or nothing.
    QFile probe(iniPath);
    if (!QFileInfo(iniPath).isFile() || !probe.open(QIODevice::ReadOnly)) {
        config.loadError = QStringLiteral("cannot read the settings file ") + iniPath;
        return config;
    }
    const int malformed = MalformedLine(probe.readAll());
    probe.close();
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.allKeys();
    if (malformed > 0 || ini.status() != QSettings::NoError) {
        config.loadError = QStringLiteral("the settings file %1 holds a malformed line%2")
                               .arg(iniPath, malformed > 0 ? QStringLiteral(" (line %1)").arg(malformed) : QString());
        return config;
    }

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
    if (int v = ini.value(QStringLiteral("MaxRequestsPerSecond")).toInt(&ok); ok && v >= 0)
        l.MaxRequestsPerSecond = v;
    ini.endGroup();

    ini.beginGroup(QStringLiteral("export"));
    ExportLimits &x = config.exportLimits;
    if (int v = ini.value(QStringLiteral("MaxDescriptionPictures")).toInt(&ok); ok && v >= 0)
        x.MaxDescriptionPictures = v;
    if (qint64 v = ini.value(QStringLiteral("MaxDescriptionBytes")).toLongLong(&ok); ok && v > 0)
        x.MaxDescriptionBytes = v;
    ini.endGroup();
    return config;
}

} // namespace velmora
