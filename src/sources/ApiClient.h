#pragma once

#include "sources/CredentialPair.h"
#include "web/FetchResult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmora {

class ProgramState;
class WebClient;

// The open platform's method for an item's values.
inline const QString kItemGetMethod = QStringLiteral("taobao.item.get");

// The main window's price and stock options as the SKU list applies them:
// "价格调整" with its percent and decimals, and "库存调整,统一为" with its
// stock.
struct SkuListOptions
{
    bool priceAdjust = false;
    QString percentText = QStringLiteral("100");
    QString decimalsText = QStringLiteral("0");
    bool stockAdjust = false;
    QString stockText = QStringLiteral("100");
    // When set, each SKU price goes through it in place of the percentage
    // (the export's price rules).
    std::function<QString(const QString &)> priceOf;
};

// Signed "taobao.item.get" requests to the open platform and the values cut
// out of its XML answers by plain tag search. The gateway address, the sign
// method, version and format slots of the start-up parameters are read
// afresh for every request; every request is signed with the pair its
// caller hands in.
//
// Nothing found is a result of its own: no answer, an error answer or none
// of the fields asked for.
class ApiClient
{
public:
    using Parameters = QList<QPair<QString, QString>>;
    using Clock = std::function<QDateTime()>;
    // The values item.get gave, or nothing found.
    using ItemValues = std::optional<QString>;

    // An upload row or a list entry made from an item nothing was found for
    // has this many tabs in place of the values (EmptyItemText).
    static constexpr int kEmptyItemTabs = 45;
    static QString EmptyItemText();
    // ItemSkuList stops after this many entries.
    static constexpr int kMaxSkuEntries = 601;

    ApiClient(WebClient &web, const ProgramState &state);

    // The local clock that stamps requests; tests fix it.
    void SetClock(Clock clock);

    // The trimmed values of the named elements joined by tabs (leading
    // empty values leave no place, later ones an empty place); with
    // "item_img" or "prop_img" in the fields, the whole inner text of the
    // item element. Nothing when nothing is found.
    ItemValues ItemGet(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair);
    // Whether the pair finds the item's title: how a pair is tried.
    bool FindsTitle(const QString &itemNumber, const CredentialPair &pair);
    // "contact:..;design_code:..;...;supplier:..", or nothing without answer.
    std::optional<QString> ItemFoodSecurity(const QString &itemNumber, const CredentialPair &pair);
    // "price:quantity::properties;" per SKU, at most 601 of them; nothing
    // without answer.
    std::optional<QString> ItemSkuList(const QString &itemNumber, const SkuListOptions &options,
                                       const CredentialPair &pair);

    // The fields texts of ItemFoodSecurity and ItemSkuList.
    static const QString kFoodSecurityFields;
    static const QString kSkuListFields;

    // Sends the requests for these fields texts all at once, up to
    // maxInFlight at a time, with the given pair. The first ItemGet,
    // ItemFoodSecurity or ItemSkuList of the same item and fields text with
    // that pair takes its answer instead of asking again; an empty answer is
    // not kept, so that call asks afresh.
    void Prefetch(const QString &itemNumber, const QStringList &fieldsTexts, int maxInFlight,
                  const CredentialPair &pair);

    // Asks for the answers of these fields texts ahead (WebClient::FetchAhead,
    // grouped by the item number), signed with the given pair, and returns at
    // once. The first ItemGet, ItemFoodSecurity or ItemSkuList of the same
    // item and fields text with that pair takes its answer; an answer asked
    // for under another pair is never used, and an empty one is asked afresh.
    void FetchAhead(const QString &itemNumber, const QStringList &fieldsTexts, const CredentialPair &pair);

    // What ItemGet would give for an answer asked ahead under the given
    // pair, once that answer has come; nothing before (or never asked).
    std::optional<ItemValues> PeekItemGet(const QString &itemNumber, const QString &fieldsText,
                                          const CredentialPair &pair) const;

    // The first request since ForgetFailures that brought no answer (Ok
    // while every one did), and a fresh start of that watch.
    const FetchResult &FirstFailure() const { return m_firstFailure; }
    void ForgetFailures() { m_firstFailure = FetchResult(); }

    // The signed item.get address that ItemGet would request now.
    QString ItemGetAddress(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair) const;

    // "yyyy-mm-dd hh:mm:ss" of a local clock time.
    static QString Timestamp(const QDateTime &localTime);
    // The parameters in ascending order of their names (by UTF-16 code
    // units; a stable sort, so repeated names keep their order).
    static Parameters SortedByName(Parameters parameters);
    // The secret, every name directly followed by its raw value in
    // ascending order of the names, and the secret again.
    static QString SignatureText(const Parameters &parameters, const QString &secret);
    // Md5Hex of the signature text: 32 upper-case hexadecimal digits.
    static QString Signature(const Parameters &parameters, const QString &secret);
    // gateway + "?" + name=value pairs (sorted, raw, joined by "&") +
    // "&sign=" + the signature.
    static QString RequestAddress(const QString &gateway, const Parameters &parameters,
                                  const QString &secret);
    // The text between the first "<name>" and the first "</name>" after it;
    // empty when either is missing. Entities stay as sent.
    static QString ReadElement(QStringView answer, QStringView name);
    // The labelled food-security text of an answer (blank answers included:
    // the caller decides what no answer means).
    static QString ReadFoodSecurity(QStringView answer);
    // The SKU list of an answer under the options.
    static QString ReadSkuList(QStringView answer, const SkuListOptions &options);

    // The name under which the web client keeps an item.get answer asked
    // for ahead with this pair.
    static QString AheadKey(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair);

private:
    FetchResult Send(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair);
    // The elements of an item.get answer that ItemGet gives for the fields.
    static ItemValues ReadItemGet(QStringView answer, const QString &fieldsText);
    static QString PrefetchKey(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair);

    WebClient &m_web;
    const ProgramState &m_state;
    Clock m_clock;
    QHash<QString, FetchResult> m_prefetched;
    FetchResult m_firstFailure;
};

} // namespace velmora
