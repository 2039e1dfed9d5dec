/*
 * Builds signed item.get request addresses and cuts values out of the XML answers by plain tag
 * search. Send looks for an answer in three places, in this order: an answer kept by Prefetch,
 * then an answer asked for through FetchAhead, then a fresh fetch. Kept and ahead answers are
 * matched on item number, fields text and pair, and each is used only once. Only the fresh fetches
 * feed m_firstFailure. SkuListReader walks an answer once, using six ForwardFinder cursors that
 * only move forward.
 */
#include "sources/ApiClient.h"

#include "core/Digest.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

QString OpeningTag(QStringView name)
{
    return QLatin1Char('<') + name.toString() + QLatin1Char('>');
}

QString ClosingTag(QStringView name)
{
    return QLatin1String("</") + name.toString() + QLatin1Char('>');
}

// The text from `from` up to the next occurrence of the closing tag; empty
// when there is none.
QStringView TextBeforeClosing(QStringView answer, qsizetype from, QStringView closingTag)
{
    // The closing tag is searched from `from` onward, so a closing tag that appears earlier in the
    // answer is never matched.
    const qsizetype end = answer.indexOf(closingTag, from);
    return end < 0 ? QStringView() : answer.mid(from, end - from);
}

// Finds one marker again and again at growing positions. It remembers the
// last hit, so a marker that occurs far ahead (or nowhere) is not searched
// for over the same text on every pass: the whole walk stays linear.
class ForwardFinder
{
public:
    // Only views are kept, so the text and the marker must outlive the finder.
    ForwardFinder(QStringView text, QStringView marker) : m_text(text), m_marker(marker) {}

    // The first occurrence at or after from; -1 when none.
    qsizetype Next(qsizetype from)
    {
        // A kept hit can be reused when `from` is not before the last search start and the hit is
        // not before `from`. Nothing lies between those two points, and a kept -1 stays valid for
        // any later `from`. Example with the marker at 10 and 50: Next(0) searches and gives 10.
        // Next(5) reuses 10. Next(11) searches again and gives 50.
        if (!m_searched || from < m_searchedFrom || (m_found >= 0 && m_found < from)) {
            m_searched = true;
            m_searchedFrom = from;
            m_found = m_text.indexOf(m_marker, from);
        }
        return m_found;
    }

    // The text from `from` up to the next occurrence; empty when there is none.
    QStringView TextBefore(qsizetype from)
    {
        const qsizetype end = Next(from);
        return end < 0 ? QStringView() : m_text.mid(from, end - from);
    }

    qsizetype MarkerSize() const { return m_marker.size(); }

private:
    QStringView m_text;
    QStringView m_marker;
    bool m_searched = false;
    qsizetype m_searchedFrom = 0;
    qsizetype m_found = -1;
};

// The food-security elements in the order they are read, and whether a
// missing one reads "无".
struct FoodElement
{
    const char16_t *name;
    bool noneWhenMissing;
};

// ReadFoodSecurity looks for each element only after the opening tag of the previous one it found.
// An element sent earlier in the answer than this order expects is read as missing.
constexpr FoodElement kFoodElements[] = {
    {u"contact", false},          {u"design_code", false},        {u"factory", false},
    {u"factory_site", false},     {u"food_additive", true},       {u"mix", false},
    {u"period", false},           {u"plan_storage", true},        {u"prd_license_no", true},
    {u"product_date_end", false}, {u"product_date_start", false}, {u"stock_date_end", false},
    {u"stock_date_start", false}, {u"supplier", false},
};

// The SKU list of one answer: each "<price>" with the properties and the
// quantity after it, read in one pass over the answer.
class SkuListReader
{
public:
    // Price scaling is on only when "价格调整" is set and both its texts read as numbers. A stock text
    // that does not read as a number falls back to "100".
    SkuListReader(QStringView answer, const SkuListOptions &options)
        : m_priceOpen(answer, u"<price>"), m_priceClose(answer, u"</price>"),
          m_propertiesOpen(answer, u"<properties>"), m_propertiesClose(answer, u"</properties>"),
          m_quantityOpen(answer, u"<quantity>"), m_quantityClose(answer, u"</quantity>"), m_options(options),
          m_adjustPrice(options.priceAdjust && ReadsAsNumber(options.percentText)
                        && ReadsAsNumber(options.decimalsText)),
          m_decimals(WholeNumberValue(options.decimalsText)),
          m_fixedQuantity(ReadsAsNumber(options.stockText) ? options.stockText : QStringLiteral("100"))
    {
    }

    QString Read()
    {
        // An entry is kept when its quantity is above -1, so a zero quantity is kept and any
        // quantity of -1 or less is dropped.
        const Decimal minusOne = Decimal::FromInt(-1);
        QString result;
        int count = 0;
        for (;;) {
            const qsizetype priceAt = m_priceOpen.Next(m_at);
            if (priceAt < 0)
                break;
            // The cursor moves past "<price>", so the properties and the quantity are searched for
            // after this price.
            m_at = priceAt + m_priceOpen.MarkerSize();
            const QString price = Price();
            const QString properties = Properties();
            const QString quantity = Quantity();
            // The quantity reads as a number by now.
            if (Decimal::Parse(quantity)->Compare(minusOne) > 0) {
                // Example: price "12.50", quantity "3" and properties "a:b" give "12.50:3::a:b;".
                result += TrimSpaces(price) + QLatin1Char(':') + TrimSpaces(quantity) + QLatin1String("::")
                    + TrimSpaces(properties) + QLatin1Char(';');
                // Only kept entries count toward the limit, so dropped SKUs do not use up places.
                if (++count >= ApiClient::kMaxSkuEntries)
                    break;
            }
        }
        return result;
    }

private:
    // The price after "<price>", zero unless it reads as a number, scaled by
    // the price option.
    QString Price()
    {
        // Without a "</price>" after the cursor the text is empty, fails the number check and
        // becomes "0".
        QString price = m_priceClose.TextBefore(m_at).toString();
        if (!ReadsAsNumber(price))
            price = QStringLiteral("0");
        // The price rule takes precedence over the percentage, even when price adjustment is on.
        // It receives "0" for a price that does not read as a number.
        if (m_options.priceOf)
            return m_options.priceOf(price);
        // The percent and decimals options scale the price; an unreadable price stays "0".
        if (m_adjustPrice)
            price = ScaleByPercent(price, m_options.percentText, m_decimals);
        return price;
    }

    QString Properties()
    {
        // Without a later "<properties>" the cursor stays put and the properties are empty.
        const qsizetype propertiesAt = m_propertiesOpen.Next(m_at);
        if (propertiesAt < 0)
            return QString();
        m_at = propertiesAt + m_propertiesOpen.MarkerSize();
        return m_propertiesClose.TextBefore(m_at).toString();
    }

    // The stock option's quantity, else the answer's (zero unless it reads
    // as a number, or when there is none).
    QString Quantity()
    {
        // With a fixed stock the answer's quantity tags are never read and the cursor does not
        // move past them.
        if (m_options.stockAdjust)
            return m_fixedQuantity;
        const qsizetype quantityAt = m_quantityOpen.Next(m_at);
        // A missing quantity gives "0", and that entry is still kept.
        if (quantityAt < 0)
            return QStringLiteral("0");
        m_at = quantityAt + m_quantityOpen.MarkerSize();
        const QString quantity = m_quantityClose.TextBefore(m_at).toString();
        return ReadsAsNumber(quantity) ? quantity : QStringLiteral("0");
    }

    ForwardFinder m_priceOpen;
    ForwardFinder m_priceClose;
    ForwardFinder m_propertiesOpen;
    ForwardFinder m_propertiesClose;
    ForwardFinder m_quantityOpen;
    ForwardFinder m_quantityClose;
    const SkuListOptions &m_options;
    const bool m_adjustPrice;
    const int m_decimals;
    const QString m_fixedQuantity;
    qsizetype m_at = 0; // the answer before this has been consumed
};

} // namespace

// By default requests are stamped with the current local time.
ApiClient::ApiClient(WebClient &web, const ProgramState &state)
    : m_web(web), m_state(state), m_clock([] { return QDateTime::currentDateTime(); })
{
}

void ApiClient::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString ApiClient::Timestamp(const QDateTime &localTime)
{
    return DateText(localTime.date(), QStringLiteral("yyyy-mm-dd")) + QLatin1Char(' ')
        + TimeText(localTime.time(), QStringLiteral("hh:mm:ss"));
}

ApiClient::Parameters ApiClient::SortedByName(Parameters parameters)
{
    // Sorting compares names only, so the order depends on the names alone. Example: app_key,
    // fields, format, method, num_iid, sign_method, timestamp, v.
    std::stable_sort(parameters.begin(), parameters.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    return parameters;
}

QString ApiClient::SignatureText(const Parameters &parameters, const QString &secret)
{
    // Example: secret "s" with ("v","2.0") and ("format","xml") gives "sformatxmlv2.0s".
    QString text = secret;
    for (const auto &[name, value] : SortedByName(parameters))
        text += name + value;
    return text + secret;
}

QString ApiClient::Signature(const Parameters &parameters, const QString &secret)
{
    return Md5Hex(SignatureText(parameters, secret));
}

QString ApiClient::RequestAddress(const QString &gateway, const Parameters &parameters,
                                  const QString &secret)
{
    QString query;
    // Values go into the query raw, without percent-encoding, and in the same sorted order the
    // signature uses.
    for (const auto &[name, value] : SortedByName(parameters)) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += name + QLatin1Char('=') + value;
    }
    // The sign parameter comes last and is computed over the parameters without itself.
    return gateway + QLatin1Char('?') + query + QLatin1String("&sign=")
        + Signature(parameters, secret);
}

QString ApiClient::ItemGetAddress(const QString &itemNumber, const QString &fieldsText,
                                  const CredentialPair &pair) const
{
    // The timestamp comes from the clock on each call, so the address changes from second to
    // second. This is why PrefetchKey and AheadKey use the item number, fields text and pair
    // rather than the address.
    const Parameters parameters = {
        {QStringLiteral("method"), kItemGetMethod},
        {QStringLiteral("timestamp"), Timestamp(m_clock())},
        {QStringLiteral("format"), m_state.Parameter(Startup::ApiFormat)},
        {QStringLiteral("app_key"), pair.key},
        {QStringLiteral("v"), m_state.Parameter(Startup::ApiVersion)},
        {QStringLiteral("sign_method"), m_state.Parameter(Startup::ApiSignMethod)},
        {QStringLiteral("fields"), fieldsText},
        {QStringLiteral("num_iid"), itemNumber},
    };
    return RequestAddress(m_state.Parameter(Startup::ApiGateway), parameters, pair.secret);
}

const QString ApiClient::kFoodSecurityFields = QStringLiteral("food_security");
const QString ApiClient::kSkuListFields = QStringLiteral("sku.price,sku.quantity,sku.properties");

QString ApiClient::PrefetchKey(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair)
{
    // The 0x1F unit separator keeps parts from running together. Item "12" with fields "3" and
    // item "1" with fields "23" get different keys, as long as no part contains that character.
    const QChar unit(0x1F);
    return itemNumber + unit + fieldsText + unit + pair.key + unit + pair.secret;
}

QString ApiClient::AheadKey(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair)
{
    const QChar unit(0x1F);
    // The "item.get" prefix sets these names apart from the prefetch keys and from names without
    // the prefix.
    return QStringLiteral("item.get") + unit + itemNumber + unit + fieldsText + unit + pair.key + unit + pair.secret;
}

void ApiClient::FetchAhead(const QString &itemNumber, const QStringList &fieldsTexts, const CredentialPair &pair)
{
    for (const QString &fields : fieldsTexts) {
        const QString name = AheadKey(itemNumber, fields, pair);
        // A fields text already asked for ahead under the same key is not asked again, so repeated
        // calls add no requests.
        if (!m_web.HasAhead(name))
            m_web.FetchAhead(name, itemNumber, ItemGetAddress(itemNumber, fields, pair), WaitMode::Long,
                             PageText::Utf8);
    }
}

void ApiClient::Prefetch(const QString &itemNumber, const QStringList &fieldsTexts, int maxInFlight,
                         const CredentialPair &pair)
{
    QStringList addresses;
    for (const QString &fields : fieldsTexts)
        addresses << ItemGetAddress(itemNumber, fields, pair);
    const QList<FetchResult> answers = m_web.FetchPages(addresses, WaitMode::Long, maxInFlight, PageText::Utf8);
    // Answers are matched to the fields texts by position, so FetchPages must give one answer per
    // address, in order.
    for (qsizetype i = 0; i < fieldsTexts.size(); ++i) {
        // Failed answers are not kept, so Send asks again. A later Prefetch of the same key
        // replaces the kept answer.
        if (answers.at(i).Ok())
            m_prefetched.insert(PrefetchKey(itemNumber, fieldsTexts.at(i), pair), answers.at(i));
    }
}

FetchResult ApiClient::Send(const QString &itemNumber, const QString &fieldsText, const CredentialPair &pair)
{
    // When nothing is kept, this skips building the key.
    if (!m_prefetched.isEmpty()) {
        const auto kept = m_prefetched.constFind(PrefetchKey(itemNumber, fieldsText, pair));
        if (kept != m_prefetched.constEnd()) {
            FetchResult answer = kept.value();
            // Each kept answer serves a single call; the next call with the same key goes on to
            // the ahead answers or the network.
            m_prefetched.erase(kept);
            return answer;
        }
    }
    std::optional<FetchResult> ahead = m_web.TakeAhead(AheadKey(itemNumber, fieldsText, pair));
    // A failed ahead answer is dropped and a fresh request follows.
    if (ahead && ahead->Ok())
        return std::move(*ahead);
    FetchResult answer = m_web.FetchPage(ItemGetAddress(itemNumber, fieldsText, pair), WaitMode::Long, PageText::Utf8);
    // Only the first failed fresh fetch is recorded, until ForgetFailures.
    if (!answer.Ok() && m_firstFailure.Ok())
        m_firstFailure = FetchResult::Failed(answer.failure, answer.status);
    return answer;
}

QString ApiClient::ReadElement(QStringView answer, QStringView name)
{
    const QString opening = OpeningTag(name);
    // The first opening tag anywhere in the answer is used, even if it sits inside another
    // element.
    const qsizetype start = answer.indexOf(opening);
    if (start < 0)
        return QString();
    const qsizetype from = start + opening.size();
    const qsizetype end = answer.indexOf(ClosingTag(name), from);
    return end < 0 ? QString() : answer.mid(from, end - from).toString();
}

QString ApiClient::EmptyItemText()
{
    return QString(kEmptyItemTabs, QLatin1Char('\t'));
}

ApiClient::ItemValues ApiClient::ItemGet(const QString &itemNumber, const QString &fieldsText,
                                         const CredentialPair &pair)
{
    const FetchResult answer = Send(itemNumber, fieldsText, pair);
    // No answer and an error answer both end as nothing found.
    if (!answer.Ok())
        return std::nullopt;
    return ReadItemGet(answer.text, fieldsText);
}

bool ApiClient::FindsTitle(const QString &itemNumber, const CredentialPair &pair)
{
    const ItemValues title = ItemGet(itemNumber, QStringLiteral("title"), pair);
    // A title that is blank after cleaning counts as not found.
    return title && !IsBlank(CleanField(*title));
}

std::optional<ApiClient::ItemValues> ApiClient::PeekItemGet(const QString &itemNumber, const QString &fieldsText,
                                                            const CredentialPair &pair) const
{
    const std::optional<FetchResult> answer = m_web.PeekAhead(AheadKey(itemNumber, fieldsText, pair));
    if (!answer)
        return std::nullopt;
    // An ahead answer that came but failed gives an empty ItemValues, meaning nothing found. The
    // outer nullopt means no answer has come yet.
    if (!answer->Ok())
        return ItemValues();
    return ReadItemGet(answer->text, fieldsText);
}

ApiClient::ItemValues ApiClient::ReadItemGet(QStringView answer, const QString &fieldsText)
{
    QStringList names;
    // Picture lists are searched by the caller inside the whole item.
    if (fieldsText.contains(QLatin1String("prop_img")) || fieldsText.contains(QLatin1String("item_img"))) {
        names << QStringLiteral("item");
    } else {
        // Example: "title, price" gives the element names "title" and "price".
        for (const QString &part : fieldsText.split(QLatin1Char(',')))
            names << TrimSpaces(part);
    }

    QString result;
    for (const QString &name : std::as_const(names)) {
        const QString value = TrimSpaces(ReadElement(answer, name));
        // Example: an empty title, price "9.9" and num "5" give "9.9\t5". Title "A", an empty
        // price and num "5" give "A\t\t5".
        if (IsBlank(result))
            result = value;
        else
            result += QLatin1Char('\t') + value;
    }
    // Only blank values, or a blank joined result, count as nothing found.
    if (IsBlank(result))
        return std::nullopt;
    return result;
}

QString ApiClient::ReadFoodSecurity(QStringView answer)
{
    QString result;
    // The cursor moves only past opening tags that are found. A missing element leaves it where it
    // is, so the next element is searched from the same point.
    qsizetype at = 0; // the answer is read from here on
    for (const FoodElement &element : kFoodElements) {
        const QStringView name(element.name);
        const QString opening = OpeningTag(name);
        const qsizetype start = answer.indexOf(opening, at);
        QString value;
        if (start >= 0) {
            at = start + opening.size();
            // A missing closing tag gives an empty value. The cursor stays just after the opening
            // tag.
            value = TextBeforeClosing(answer, at, ClosingTag(name)).toString();
        } else if (element.noneWhenMissing) {
            // Example: a missing food_additive reads "food_additive:无", while a missing mix reads
            // "mix:".
            value = QStringLiteral("无");
        }
        if (!result.isEmpty())
            result += QLatin1Char(';');
        result += name.toString() + QLatin1Char(':') + value;
    }
    return result;
}

std::optional<QString> ApiClient::ItemFoodSecurity(const QString &itemNumber, const CredentialPair &pair)
{
    const FetchResult answer = Send(itemNumber, kFoodSecurityFields, pair);
    // A blank answer counts as no answer here, although ReadFoodSecurity would still give every
    // label.
    if (!answer.Ok() || IsBlank(answer.text))
        return std::nullopt;
    return ReadFoodSecurity(answer.text);
}

QString ApiClient::ReadSkuList(QStringView answer, const SkuListOptions &options)
{
    return SkuListReader(answer, options).Read();
}

std::optional<QString> ApiClient::ItemSkuList(const QString &itemNumber, const SkuListOptions &options,
                                              const CredentialPair &pair)
{
    const FetchResult answer = Send(itemNumber, kSkuListFields, pair);
    // A blank answer is nothing. A non-blank answer with no "<price>" gives an empty list.
    if (!answer.Ok() || IsBlank(answer.text))
        return std::nullopt;
    return ReadSkuList(answer.text, options);
}

} // namespace velmora
