#pragma once

#include <QString>

namespace velmora {

// Where the outside world lives. Page roles hold a base address
// "scheme://host[:port]" that the role's path is appended to; marker roles
// hold a plain text matched inside addresses and page texts.
struct Endpoints
{
    QString RulesServer = QStringLiteral("https://rules.velmora.example");
    QString MarketItemPage = QStringLiteral("https://item.taobao.com");
    QString MallItemPage = QStringLiteral("https://detail.tmall.com");
    QString RegionalItemPage = QStringLiteral("https://world.taobao.com");
    QString MarketLoginPage = QStringLiteral("https://login.taobao.com");
    QString MarketAccountPage = QStringLiteral("https://i.taobao.com");
    QString MarketHome = QStringLiteral("https://www.taobao.com");
    QString MarketImageHost = QStringLiteral("https://img.alicdn.com");
    QString ApiGateway = QStringLiteral("http://gw.api.taobao.com");
    QString ItemDetailHost = QStringLiteral("desc.alicdn.com");
    QString SecurityCheckHost = QStringLiteral("sec.taobao.com");
    QString MarketDomain = QStringLiteral("taobao.com");
    QString MallDomain = QStringLiteral("tmall.com");
    QString GlobalMallDomain = QStringLiteral("tmall.hk");
    QString AuctionDomain = QStringLiteral("paipai.com");
    QString PortalDomain = QStringLiteral("qq.com");
    QString WholesaleDomain = QStringLiteral("1688.com");
    // A link-tracking service whose addresses are never taken for pictures.
    QString LinkTrackerHost = QStringLiteral("cnzz.com");
};

// How long a request may take, and how much it may bring.
// How long a page request may wait for its answer: the short wait where a
// stalled server must not hold the action up, the long one elsewhere.
enum class WaitMode {
    Long,  // LongWaitMs
    Short, // ShortWaitMs
};

// Requests on their way at once to one host, ahead requests included,
// unless the user chooses otherwise. It is also the most that are ever
// sent to one host at once: Qt opens no more connections to a host, and a
// request beyond them would wait in Qt's queue with its deadline running.
inline constexpr int kDefaultMaxInFlight = 6;
inline constexpr int kMostInFlightPerHost = 6;

struct WebLimits
{
    int ShortWaitMs = 5000;   // WaitMode::Short
    int LongWaitMs = 60000;   // WaitMode::Long, and downloads
    // A body larger than this is treated as no answer: no page or picture of
    // the marketplace comes near it, and it keeps a hostile server from
    // filling memory.
    qint64 MaxBodyBytes = 32LL * 1024 * 1024;
    int MaxRedirects = 10;
    // A pace per host, so that a seller stays below the marketplace's
    // throttling: at most this many requests a second to one host; 0 for
    // none (the default).
    int MaxRequestsPerSecond = 0;
    // Requests in flight to one host (1 to kMostInFlightPerHost), and over
    // all hosts together, so that sockets and memory stay bounded.
    int MaxInFlightPerHost = kDefaultMaxInFlight;
    int MaxInFlight = 16;
    // A host that answers 429 or 503, or resets or lets time out
    // ResetsInARow requests in a row, gets half as many requests at once
    // and nothing for a cool-down: its Retry-After, else CoolDownMs,
    // doubling on each further push-back up to CoolDownMaxMs. After
    // CleanAnswersToGrow clean answers it gets one more again. A request
    // answered 429 or 503 is sent again after the cool-down, at most
    // CoolDownsPerRequest times. BackOff=0 turns all of it off.
    int CoolDownMs = 5000;
    int CoolDownMaxMs = 120000;
    int ResetsInARow = 3;
    int CleanAnswersToGrow = 20;
    int CoolDownsPerRequest = 5;
    int BackOff = 1;
};

// What one exported item may bring, whatever its pages name.
struct ExportLimits
{
    // Description pictures downloaded per item; later ones stay remote addresses.
    int MaxDescriptionPictures = 200;
    // Bytes of one item's description after the replacements, as the upload
    // file holds it (UTF-16); a larger one sends the item to the failure file.
    qint64 MaxDescriptionBytes = 1024 * 1024;
};

struct WebConfig
{
    Endpoints endpoints;
    WebLimits limits;
    ExportLimits exportLimits; // section [export]
    // Why a settings file that exists could not be read whole (then every
    // value is its default, which must not be used: the caller stops).
    QString loadError;

    // Reads section [endpoints] (one key per role) and [web] (the keys of
    // WebLimits) of an INI file; missing keys keep their
    // defaults, and a missing file gives the defaults. A file that exists
    // but cannot be read, holds a malformed line or a value out of its
    // kind (a number that is none, an address that is not http), sets
    // loadError.
    static WebConfig Load(const QString &iniPath);
};

} // namespace velmora
