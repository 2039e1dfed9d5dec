#include "web/WebConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <limits>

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

// A settings file is a few lines; one far larger is not ours to read.
constexpr qint64 kLargestSettingsFile = 1024 * 1024;

// A number of the settings file: absent leaves target as it is; present, it
// must be a whole number from `least` up (to `most` when one is given).
// Returns what is wrong with it.
template <typename Number>
QString ReadNumber(const QSettings &ini, const char *section, const char *key, Number least, Number &target,
                   Number most = std::numeric_limits<Number>::max())
{
    const QString name = QString::fromLatin1(key);
    if (!ini.contains(name))
        return QString();
    const QString text = ini.value(name).toString().trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok && value >= qlonglong(least) && value <= qlonglong(most)) {
        target = Number(value);
        return QString();
    }
    if (most != std::numeric_limits<Number>::max())
        return QStringLiteral("[%1] %2 takes a whole number from %3 to %4, not '%5'")
            .arg(QLatin1String(section), name, QString::number(qlonglong(least)), QString::number(qlonglong(most)),
                 text.left(40));
    return QStringLiteral("[%1] %2 takes a whole number from %3 up, not '%4'")
        .arg(QLatin1String(section), name, QString::number(qlonglong(least)), text.left(40));
}

// An address role: empty, or an http or https address with a host.
bool UsableAddress(const QString &value)
{
    if (value.isEmpty())
        return true;
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString ReadValues(QSettings &ini, WebConfig &config);

// Section [web]: what is wrong with each key, empty for those that are fine.
QStringList ReadWebLimits(QSettings &ini, WebLimits &l)
{
    QStringList wrong;
    ini.beginGroup(QStringLiteral("web"));
    wrong << ReadNumber(ini, "web", "ShortWaitMs", 1, l.ShortWaitMs)
          << ReadNumber(ini, "web", "LongWaitMs", 1, l.LongWaitMs)
          << ReadNumber(ini, "web", "MaxBodyBytes", qint64(1), l.MaxBodyBytes)
          << ReadNumber(ini, "web", "MaxRequestsPerSecond", 0, l.MaxRequestsPerSecond)
          << ReadNumber(ini, "web", "MaxInFlightPerHost", 1, l.MaxInFlightPerHost, kMostInFlightPerHost)
          << ReadNumber(ini, "web", "MaxInFlight", 1, l.MaxInFlight)
          << ReadNumber(ini, "web", "CoolDownMs", 1, l.CoolDownMs)
          << ReadNumber(ini, "web", "CoolDownMaxMs", 1, l.CoolDownMaxMs)
          << ReadNumber(ini, "web", "ResetsInARow", 1, l.ResetsInARow)
          << ReadNumber(ini, "web", "CleanAnswersToGrow", 1, l.CleanAnswersToGrow)
          << ReadNumber(ini, "web", "CoolDownsPerRequest", 0, l.CoolDownsPerRequest)
          << ReadNumber(ini, "web", "BackOff", 0, l.BackOff, 1);
    ini.endGroup();
    return wrong;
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
    if (probe.size() > kLargestSettingsFile) {
        config.loadError = QStringLiteral("the settings file %1 is larger than %2 bytes")
                               .arg(iniPath, QString::number(kLargestSettingsFile));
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

    const QString wrongValue = ReadValues(ini, config);
    if (!wrongValue.isEmpty()) {
        config = WebConfig();
        config.loadError = QStringLiteral("the settings file %1: %2").arg(iniPath, wrongValue);
    }
    return config;
}

namespace {

// The values of a well-formed settings file; what is wrong with the first
// value that is not usable, if any.
QString ReadValues(QSettings &ini, WebConfig &config)
{
    Endpoints &e = config.endpoints;
    const struct {
        const char *key;
        QString *value;
        bool address = true; // else a host or domain name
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
        {"ItemDetailHost", &e.ItemDetailHost, false},
        {"SecurityCheckHost", &e.SecurityCheckHost, false},
        {"MarketDomain", &e.MarketDomain, false},
        {"MallDomain", &e.MallDomain, false},
        {"GlobalMallDomain", &e.GlobalMallDomain, false},
        {"AuctionDomain", &e.AuctionDomain, false},
        {"PortalDomain", &e.PortalDomain, false},
        {"WholesaleDomain", &e.WholesaleDomain, false},
        {"LinkTrackerHost", &e.LinkTrackerHost, false},
    };
    ini.beginGroup(QStringLiteral("endpoints"));
    for (const auto &role : roles) {
        const QString key = QString::fromLatin1(role.key);
        if (!ini.contains(key))
            continue;
        *role.value = ini.value(key).toString().trimmed();
        if (role.address && !UsableAddress(*role.value))
            return QStringLiteral("[endpoints] %1 takes an http or https address, not '%2'")
                .arg(key, role.value->left(80));
    }
    ini.endGroup();

    QStringList wrong = ReadWebLimits(ini, config.limits);
    ini.beginGroup(QStringLiteral("export"));
    ExportLimits &x = config.exportLimits;
    wrong << ReadNumber(ini, "export", "MaxDescriptionPictures", 0, x.MaxDescriptionPictures)
          << ReadNumber(ini, "export", "MaxDescriptionBytes", qint64(1), x.MaxDescriptionBytes);
    ini.endGroup();
    wrong.removeAll(QString());
    return wrong.value(0);
}

} // namespace

} // namespace velmora
