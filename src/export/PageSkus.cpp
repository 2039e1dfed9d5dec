#include "export/PageSkus.h"

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "export/ItemRecordBuilder.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

namespace velmora {

namespace {

constexpr int kLongWait = 1;
constexpr int kShortWait = 2;

// The first occurrence of a marker at or after from; a blank marker never
// occurs here (see the header).
qsizetype Find(const QString &text, const QString &marker, qsizetype from)
{
    if (IsBlank(marker) || from < 0 || from >= text.size())
        return -1;
    return text.indexOf(marker, from);
}

// The position after the marker when it occurs at or after from, else from.
qsizetype After(const QString &text, const QString &marker, qsizetype from)
{
    const qsizetype at = Find(text, marker, from);
    return at < 0 ? from : at + marker.size();
}

// "a;b" is written "b;a": the text after the first ";", a ";", and the text
// before it. A key without ";" stays as it is.
QString SkuKey(const QString &rawKey)
{
    const qsizetype semicolon = rawKey.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return rawKey;
    return rawKey.mid(semicolon + 1) + QLatin1Char(';') + rawKey.left(semicolon);
}

bool IsZeroNumber(const QString &text)
{
    const std::optional<Decimal> value = Decimal::Parse(text);
    return !value || value->IsZero();
}

// Stock counts are whole numbers: a quantity is written and added up as its
// whole-number part, so that the total always equals the sum of what the
// SKU list says.
qint64 Quantity(const QString &number)
{
    return WholeNumberValue(number);
}

// Where the SKU prices of the promotional price box come from, settled at the
// first SKU. Form A: the stock data from the first slot-4 marker on; form B:
// the item's part of the stock data (slots 9 and 10).
struct PromotionSource
{
    enum class Form { None, A, B };
    Form form = Form::None;
    QString text;
};

PromotionSource ReadPromotionSource(const QString &stockData, const QString &itemNumber, const RulePage &rules)
{
    PromotionSource source;
    const qsizetype at = Find(stockData, rules.Slot(4), 0);
    if (at >= 0) {
        source.form = PromotionSource::Form::A;
        source.text = stockData.mid(at);
    } else {
        source.form = PromotionSource::Form::B;
        source.text = ExtractMarked(stockData, itemNumber, rules.Slot(9), rules.Slot(10));
    }
    return source;
}

} // namespace

PageSkuResult ParsePageSkus(const QString &page, const QString &stockData, const QString &itemNumber,
                            const ExportOptions &options, const RulePage &exportRules, const ProgramState &state)
{
    PageSkuResult result;
    if (IsBlank(page))
        return result;
    const auto parameter = [&state](int n) { return state.Parameter(n); };
    const auto slot = [&exportRules](int n) { return exportRules.Slot(n); };

    // The part of the page that lists the SKUs.
    QString text = TextBetween(page, parameter(16), parameter(17));
    if (const qsizetype at = Find(text, slot(3), 0); at >= 0)
        text.truncate(at);
    if (const qsizetype at = Find(text, parameter(18), 0); at >= 0)
        text.remove(0, at + parameter(18).size());
    if (const qsizetype at = Find(text, parameter(19), 0); at >= 0)
        text.truncate(at);

    const bool usePromotion = options.promoPrice && !IsBlank(stockData);
    bool promotionRead = false;
    PromotionSource promotion;
    QString itemPromotion = QStringLiteral("0");

    QString uniform;
    if (options.stockAdjust)
        uniform = QString::number(ReadsAsNumber(options.stockText) ? Quantity(options.stockText) : 100);

    // Where the stock data's SKU quantities start.
    qsizetype stockFrom = 0;
    if (const qsizetype at = Find(stockData, slot(24), 0); at >= 0)
        stockFrom = at + slot(24).size();
    else if (const qsizetype at25 = Find(stockData, slot(25), 0); at25 >= 0)
        stockFrom = at25 + slot(25).size();

    qint64 total = 0;
    int skuCount = 0;
    qsizetype pos = 0;
    for (qsizetype start = Find(text, parameter(20), pos); start >= 0; start = Find(text, parameter(20), pos)) {
        ++skuCount;
        // The start marker is not blank, so every pass moves on.
        pos = start + parameter(20).size();
        QString rawKey;
        if (const qsizetype end = Find(text, parameter(21), pos); end >= 0)
            rawKey = text.mid(pos, end - pos);
        const QString key = SkuKey(rawKey);

        QString price = QStringLiteral("0");
        if (usePromotion) {
            if (!promotionRead) {
                promotion = ReadPromotionSource(stockData, itemNumber, exportRules);
                promotionRead = true;
            }
            const bool formA = promotion.form == PromotionSource::Form::A;
            if (IsZeroNumber(itemPromotion)) {
                const QString found = formA ? ExtractMarked(promotion.text, slot(4), slot(5), slot(6))
                                            : ExtractMarked(promotion.text, slot(11), slot(12), slot(13));
                if (ReadsAsNumber(found))
                    itemPromotion = TrimSpaces(found);
            }
            price = itemPromotion;
            if (!rawKey.isEmpty() && promotion.text.contains(rawKey)) {
                const QString own = formA ? ExtractMarked(promotion.text, rawKey, slot(7), slot(8))
                                          : ExtractMarked(promotion.text, rawKey, slot(14), slot(15));
                if (ReadsAsNumber(own))
                    price = TrimSpaces(own);
            }
        }

        if (IsZeroNumber(price)) {
            pos = After(text, parameter(22), pos);
            pos = After(text, parameter(23), pos);
            if (const qsizetype end = Find(text, parameter(24), pos); end >= 0) {
                price = text.mid(pos, end - pos);
                pos = end;
            }
            if (!ReadsAsNumber(price))
                price = QStringLiteral("0");
        }
        // Every SKU price is adjusted, whichever route it came by, as the
        // item's own price is.
        price = AdjustedPrice(TrimSpaces(price), options);

        QString quantity = QStringLiteral("0");
        if (options.stockAdjust) {
            quantity = uniform;
        } else if (IsBlank(stockData)) {
            pos = After(text, parameter(25), pos);
            pos = After(text, parameter(26), pos);
            if (const qsizetype end = Find(text, parameter(27), pos); end >= 0) {
                const QString found = text.mid(pos, end - pos);
                pos = end;
                if (ReadsAsNumber(found))
                    quantity = QString::number(Quantity(found));
            }
        } else if (!rawKey.isEmpty()) {
            const qsizetype at = stockData.indexOf(rawKey, stockFrom);
            if (at >= 0) {
                const qsizetype after = at + rawKey.size();
                QString found = CleanField(ExtractMarked(stockData, slot(16), slot(17), slot(18), after));
                if (!ReadsAsNumber(found))
                    found = ExtractMarked(stockData, parameter(52), QStringLiteral("\""), QStringLiteral("\""), after);
                quantity = ReadsAsNumber(found) ? QString::number(Quantity(found)) : QStringLiteral("101");
            }
        }
        total += quantity.toLongLong();

        result.skuList += TrimSpaces(price) + QLatin1Char(':') + TrimSpaces(quantity) + QStringLiteral("::")
                          + TrimSpaces(key) + QLatin1Char(';');
        result.skuPropertyList += QLatin1Char(';') + key;
    }

    // With the uniform stock the total is what the SKUs add up to; an item
    // without SKUs gets the uniform value itself.
    if (options.stockAdjust && skuCount == 0)
        total = uniform.toLongLong();
    result.stockTotal = QString::number(total);
    result.promotionalPrice = itemPromotion;
    return result;
}

PageSkuResult PageSkus(WebClient &web, const QString &page, const QString &itemNumber, const ExportOptions &options,
                       const RulePage &exportRules, const ProgramState &state)
{
    QString text = page;
    if (IsBlank(text)) {
        text = FetchItemPage(web, state, itemNumber, kLongWait);
        if (IsBlank(text))
            return PageSkuResult();
    }

    QString address = CleanField(ExtractMarked(text, state.Parameter(49), state.Parameter(50), state.Parameter(51)));
    if (IsBlank(address))
        address = CleanField(ExtractMarked(text, exportRules.Slot(0), exportRules.Slot(1), exportRules.Slot(2)));
    QString stockData;
    if (!IsBlank(address)) {
        stockData = web.FetchPage(address, kShortWait);
        if (IsBlank(stockData))
            stockData = web.SessionGet(address, state.Roles().MarketHome);
    }
    return ParsePageSkus(text, stockData, TrimSpaces(itemNumber), options, exportRules, state);
}

} // namespace velmora
