#include "export/PageSkus.h"

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "export/ExportRules.h"
#include "export/ItemRecordBuilder.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <optional>

namespace velmora {

namespace {

constexpr WaitMode kLongWait = WaitMode::Long;
constexpr WaitMode kShortWait = WaitMode::Short;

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
    const qsizetype at = Find(stockData, rules.Slot(ExportSlot::PromotionAnchorA), 0);
    if (at >= 0) {
        source.form = PromotionSource::Form::A;
        source.text = stockData.mid(at);
    } else {
        source.form = PromotionSource::Form::B;
        source.text = ExtractMarked(stockData, itemNumber, rules.Slot(ExportSlot::ItemStockStartB), rules.Slot(ExportSlot::ItemStockEndB));
    }
    return source;
}

// The part of the page that lists the SKUs.
QString SkuPart(const QString &page, const RulePage &rules, const ProgramState &state)
{
    QString text = TextBetween(page, state.Parameter(Startup::SkuScriptStart), state.Parameter(Startup::SkuScriptEnd));
    if (const qsizetype at = Find(text, rules.Slot(ExportSlot::SkuPartEnd), 0); at >= 0)
        text.truncate(at);
    if (const qsizetype at = Find(text, state.Parameter(Startup::SkuMapStart), 0); at >= 0)
        text.remove(0, at + state.Parameter(Startup::SkuMapStart).size());
    if (const qsizetype at = Find(text, state.Parameter(Startup::SkuMapEnd), 0); at >= 0)
        text.truncate(at);
    return text;
}

// Where the stock data's SKU quantities start.
qsizetype StockStart(const QString &stockData, const RulePage &rules)
{
    if (const qsizetype at = Find(stockData, rules.Slot(ExportSlot::StockQuantitiesStart), 0); at >= 0)
        return at + rules.Slot(ExportSlot::StockQuantitiesStart).size();
    if (const qsizetype at = Find(stockData, rules.Slot(ExportSlot::StockQuantitiesSecondStart), 0); at >= 0)
        return at + rules.Slot(ExportSlot::StockQuantitiesSecondStart).size();
    return 0;
}

// The promotional prices of the stock data, asked only with the promotional
// price box on. The source is read at the first SKU; the item's own
// promotional price is looked for until it reads as a non-zero number.
class PromotionPrices
{
public:
    PromotionPrices(const QString &stockData, const QString &itemNumber, const RulePage &rules, bool enabled)
        : m_stockData(stockData), m_itemNumber(itemNumber), m_rules(rules), m_enabled(enabled)
    {
    }

    // The SKU's own promotional price when the source lists one, else the
    // item's; "0" with the box off.
    QString PriceOf(const QString &rawKey)
    {
        if (!m_enabled)
            return QStringLiteral("0");
        if (!m_sourceRead) {
            m_source = ReadPromotionSource(m_stockData, m_itemNumber, m_rules);
            m_sourceRead = true;
        }
        const bool formA = m_source.form == PromotionSource::Form::A;
        if (IsZeroNumber(m_itemPrice)) {
            const QString found = formA ? ExtractMarked(m_source.text, Slot(ExportSlot::PromotionAnchorA), Slot(ExportSlot::PromotionStartA),
                                                        Slot(ExportSlot::PromotionEndA))
                                        : ExtractMarked(m_source.text, Slot(ExportSlot::PromotionAnchorB), Slot(ExportSlot::PromotionStartB),
                                                        Slot(ExportSlot::PromotionEndB));
            if (ReadsAsNumber(found))
                m_itemPrice = TrimSpaces(found);
        }
        if (rawKey.isEmpty() || !m_source.text.contains(rawKey))
            return m_itemPrice;
        const QString own = formA ? ExtractMarked(m_source.text, rawKey, Slot(ExportSlot::SkuPromotionStartA), Slot(ExportSlot::SkuPromotionEndA))
                                  : ExtractMarked(m_source.text, rawKey, Slot(ExportSlot::SkuPromotionStartB), Slot(ExportSlot::SkuPromotionEndB));
        return ReadsAsNumber(own) ? TrimSpaces(own) : m_itemPrice;
    }

    const QString &ItemPrice() const { return m_itemPrice; }

private:
    QString Slot(ExportSlot slot) const { return m_rules.Slot(slot); }

    const QString &m_stockData;
    const QString &m_itemNumber;
    const RulePage &m_rules;
    const bool m_enabled;
    bool m_sourceRead = false;
    PromotionSource m_source;
    QString m_itemPrice = QStringLiteral("0");
};

// One pass over the page's SKU list. Each SKU starts at its start marker; its
// key, then its page price and page quantity (where they are read) follow,
// and the read position moves past each.
class SkuListScan
{
public:
    SkuListScan(const QString &page, const QString &stockData, const QString &itemNumber,
                const ExportOptions &options, const RulePage &rules, const ProgramState &state)
        : m_text(SkuPart(page, rules, state)), m_stockData(stockData), m_options(options), m_rules(rules),
          m_state(state), m_promotion(stockData, itemNumber, rules, options.promoPrice && !IsBlank(stockData)),
          m_stockFrom(StockStart(stockData, rules))
    {
        if (options.stockAdjust)
            m_uniform = QString::number(ReadsAsNumber(options.stockText) ? Quantity(options.stockText) : 100);
    }

    PageSkuResult Run()
    {
        PageSkuResult result;
        qint64 total = 0;
        int skuCount = 0;
        while (const std::optional<QString> rawKey = NextSku()) {
            ++skuCount;
            const QString key = SkuKey(*rawKey);
            const QString price = PriceOf(*rawKey);
            const QString quantity = QuantityOf(*rawKey);
            total += quantity.toLongLong();
            result.skuList += TrimSpaces(price) + QLatin1Char(':') + TrimSpaces(quantity) + QStringLiteral("::")
                              + TrimSpaces(key) + QLatin1Char(';');
            result.skuPropertyList += QLatin1Char(';') + key;
        }
        // With the uniform stock the total is what the SKUs add up to; an
        // item without SKUs gets the uniform value itself.
        if (m_options.stockAdjust && skuCount == 0)
            total = m_uniform.toLongLong();
        result.stockTotal = QString::number(total);
        result.promotionalPrice = m_promotion.ItemPrice();
        return result;
    }

private:
    QString Marker(Startup parameter) const { return m_state.Parameter(parameter); }
    QString Slot(ExportSlot slot) const { return m_rules.Slot(slot); }

    // Moves past the next SKU's start marker and reads its raw key (empty
    // when the key has no end); nothing when no SKU is left.
    std::optional<QString> NextSku()
    {
        const qsizetype start = Find(m_text, Marker(Startup::SkuStart), m_pos);
        if (start < 0)
            return std::nullopt;
        // The start marker is not blank, so every pass moves on.
        m_pos = start + Marker(Startup::SkuStart).size();
        QString rawKey;
        if (const qsizetype end = Find(m_text, Marker(Startup::SkuKeyEnd), m_pos); end >= 0)
            rawKey = m_text.mid(m_pos, end - m_pos);
        return rawKey;
    }

    // The promotional price, else the page's; every SKU price is adjusted,
    // whichever route it came by, as the item's own price is.
    QString PriceOf(const QString &rawKey)
    {
        QString price = m_promotion.PriceOf(rawKey);
        if (IsZeroNumber(price))
            price = PagePrice(price);
        return AdjustedPrice(TrimSpaces(price), m_options);
    }

    // The price the page lists at the read position; without one there the
    // price so far stands, and whatever does not read as a number is "0".
    QString PagePrice(QString price)
    {
        m_pos = After(m_text, Marker(Startup::SkuPriceAfterFirst), m_pos);
        m_pos = After(m_text, Marker(Startup::SkuPriceAfterSecond), m_pos);
        if (const qsizetype end = Find(m_text, Marker(Startup::SkuPriceEnd), m_pos); end >= 0) {
            price = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
        }
        return ReadsAsNumber(price) ? price : QStringLiteral("0");
    }

    QString QuantityOf(const QString &rawKey)
    {
        if (m_options.stockAdjust)
            return m_uniform;
        if (IsBlank(m_stockData))
            return PageQuantity();
        if (!rawKey.isEmpty())
            return StockQuantity(rawKey);
        return QStringLiteral("0");
    }

    // Without stock data the page lists the quantity at the read position.
    QString PageQuantity()
    {
        m_pos = After(m_text, Marker(Startup::SkuQuantityAfterFirst), m_pos);
        m_pos = After(m_text, Marker(Startup::SkuQuantityAfterSecond), m_pos);
        const qsizetype end = Find(m_text, Marker(Startup::SkuQuantityEnd), m_pos);
        if (end < 0)
            return QStringLiteral("0");
        const QString found = m_text.mid(m_pos, end - m_pos);
        m_pos = end;
        return ReadsAsNumber(found) ? QString::number(Quantity(found)) : QStringLiteral("0");
    }

    // The quantity the stock data gives after the SKU's key: "101" when the
    // key is there without a readable number, "0" when it is not there.
    QString StockQuantity(const QString &rawKey) const
    {
        const qsizetype at = m_stockData.indexOf(rawKey, m_stockFrom);
        if (at < 0)
            return QStringLiteral("0");
        const qsizetype after = at + rawKey.size();
        QString found = CleanField(ExtractMarked(m_stockData, Slot(ExportSlot::QuantityAnchor), Slot(ExportSlot::QuantityStart), Slot(ExportSlot::QuantityEnd), after));
        if (!ReadsAsNumber(found))
            found = ExtractMarked(m_stockData, Marker(Startup::StockQuantityKey), QStringLiteral("\""), QStringLiteral("\""), after);
        return ReadsAsNumber(found) ? QString::number(Quantity(found)) : QStringLiteral("101");
    }

    const QString m_text;
    const QString &m_stockData;
    const ExportOptions &m_options;
    const RulePage &m_rules;
    const ProgramState &m_state;
    PromotionPrices m_promotion;
    const qsizetype m_stockFrom;
    QString m_uniform;
    qsizetype m_pos = 0;
};

} // namespace

PageSkuResult ParsePageSkus(const QString &page, const QString &stockData, const QString &itemNumber,
                            const ExportOptions &options, const RulePage &exportRules, const ProgramState &state)
{
    if (IsBlank(page))
        return PageSkuResult();
    return SkuListScan(page, stockData, itemNumber, options, exportRules, state).Run();
}

PageSkuResult PageSkus(WebClient &web, const QString &page, const QString &itemNumber, const ExportOptions &options,
                       const RulePage &exportRules, const ProgramState &state)
{
    QString text = page;
    if (IsBlank(text)) {
        const FetchResult fetched = FetchItemPage(web, state, itemNumber, kLongWait);
        if (!fetched.Ok() || IsBlank(fetched.text))
            return PageSkuResult();
        text = fetched.text;
    }

    QString address = CleanField(ExtractMarked(text, state.Parameter(Startup::StockAddressAnchor),
                                                       state.Parameter(Startup::StockAddressStart),
                                                       state.Parameter(Startup::StockAddressEnd)));
    if (IsBlank(address))
        address = CleanField(ExtractMarked(text, exportRules.Slot(ExportSlot::StockAddressAnchor),
                                                   exportRules.Slot(ExportSlot::StockAddressStart),
                                                   exportRules.Slot(ExportSlot::StockAddressEnd)));
    FetchResult stockData = FetchResult::Failed(FetchFailure::RefusedAddress);
    if (!IsBlank(address)) {
        stockData = web.FetchPage(address, kShortWait);
        if (!stockData.Ok() || IsBlank(stockData.text))
            stockData = web.SessionGet(address, state.Roles().MarketHome);
    }
    return ParsePageSkus(text, stockData.text, TrimSpaces(itemNumber), options, exportRules, state);
}

} // namespace velmora
