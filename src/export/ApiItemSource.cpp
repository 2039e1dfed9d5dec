#include "export/ApiItemSource.h"

#include "core/TextHelpers.h"
#include "export/ItemPictures.h"
#include "export/ItemRecordBuilder.h"
#include "sources/CredentialRing.h"
#include "web/WebClient.h"

namespace velmora {

namespace {

// The fields texts of the open platform's item.get, by what they ask for.
const QString kTitleField = QStringLiteral("title");
const QString kLocationField = QStringLiteral("location");
const QString kMainPictureFields = QStringLiteral("item_img.position,item_img.url");
const QString kPropertyPictureFields = QStringLiteral("prop_img.properties,prop_img.url");
const QString kDescriptionField = QStringLiteral("desc");
const QString kSubStockField = QStringLiteral("sub_stock");
const QString kSizeField = QStringLiteral("item_size");
const QString kWeightField = QStringLiteral("item_weight");
const QString kAliasField = QStringLiteral("property_alias");

// An answer counts when its cleaned text holds something.
bool Answered(const ApiClient::ItemValues &answer)
{
    return answer && !CleanField(*answer).isEmpty();
}

class ApiItemReading : public ItemReading
{
public:
    ApiItemReading(ApiClient &api, CredentialRing &ring, QString itemNumber, QString rowFields)
        : m_api(api), m_ring(ring), m_itemNumber(std::move(itemNumber)), m_rowFields(std::move(rowFields))
    {
        m_api.ForgetFailures();
    }

    QString OwnTitle() override { return CleanField(Answer(kTitleField)); }
    QString LocationAnswer() override { return DecodeEntities(CleanField(Answer(kLocationField))); }

    PictureLists Pictures(UploadLayout layout) override
    {
        // The property pictures' answer is taken first: where it needs
        // another pair, the main pictures are then asked under that one.
        const QString properties = Answer(kPropertyPictureFields);
        return ApiPictureLists(Answer(kMainPictureFields), properties, layout);
    }

    ItemSkus Skus(const ExportOptions &options) override
    {
        SkuListOptions skuOptions;
        skuOptions.priceAdjust = options.priceAdjust;
        skuOptions.percentText = options.percentText;
        skuOptions.decimalsText = options.decimalsText;
        skuOptions.stockAdjust = options.stockAdjust;
        skuOptions.stockText = options.stockText;
        if (options.usePriceRules)
            skuOptions.priceOf = [&options](const QString &price) { return AdjustedPrice(price, options); };
        const QString skus =
            m_ring.WithFallback(
                      [&](const CredentialPair &pair) { return m_api.ItemSkuList(m_itemNumber, skuOptions, pair); },
                      &Answered, AskAhead(ApiClient::kSkuListFields))
                .value_or(QString());
        ItemSkus result;
        result.skuList = QLatin1Char('"') + skus + QLatin1Char('"');
        return result;
    }

    QString Description() override { return DecodeEntities(Answer(kDescriptionField)); }

    ItemParticulars FoodSafetySizeAndAliases(const PictureLists &) override
    {
        ItemParticulars particulars;
        particulars.foodSafety =
            m_ring.WithFallback(
                      [&](const CredentialPair &pair) { return m_api.ItemFoodSecurity(m_itemNumber, pair); },
                      &Answered, AskAhead(ApiClient::kFoodSecurityFields))
                .value_or(QString());
        // The figures are asked once, under the pair in force.
        const QString subStock = Figure(kSubStockField);
        particulars.subStock = IsBlank(subStock) ? QStringLiteral("0") : subStock;
        particulars.itemSize = Figure(kSizeField);
        particulars.itemWeight = Figure(kWeightField);
        particulars.aliases = CleanField(Answer(kAliasField));
        return particulars;
    }

    RouteColumns Columns(const ColumnRequest &request) override
    {
        RouteColumns columns;
        columns.fromOpenPlatform = true;
        columns.rowAnswer = Answer(m_rowFields);
        columns.aliases = request.aliases;
        return columns;
    }

    std::optional<QString> SellingPoint() override { return std::nullopt; }
    ReadingFailure FirstFailure() const override
    {
        return ReadingFailure{m_api.FirstFailure().failure, m_api.FirstFailure().status};
    }

private:
    // An item.get with the fallback on the working pairs; an item nothing
    // was found for answers the tabs its row has always had.
    QString Answer(const QString &fields)
    {
        return m_ring
            .WithFallback([&](const CredentialPair &pair) { return m_api.ItemGet(m_itemNumber, fields, pair); },
                          &Answered, AskAhead(fields))
            .value_or(ApiClient::EmptyItemText());
    }

    // The fallback's requests of these fields, asked ahead all at once.
    std::function<void(const CredentialPair &)> AskAhead(const QString &fields)
    {
        return [this, fields](const CredentialPair &pair) { m_api.FetchAhead(m_itemNumber, {fields}, pair); };
    }

    // A figure asked once, under the pair in force; empty without answer.
    QString Figure(const QString &field)
    {
        return CleanField(m_api.ItemGet(m_itemNumber, field, m_ring.Active()).value_or(QString()));
    }

    ApiClient &m_api;
    CredentialRing &m_ring;
    const QString m_itemNumber;
    const QString m_rowFields;
};

} // namespace

ApiItemSource::ApiItemSource(WebClient &web, ProgramState &state, CredentialRing &ring, QString rowFields)
    : m_web(web), m_ring(ring), m_api(web, state), m_rowFields(std::move(rowFields))
{
}

QStringList ApiItemSource::Fields(const QString &listTitle) const
{
    QStringList fields = {kLocationField,       kMainPictureFields, kPropertyPictureFields,
                          ApiClient::kSkuListFields, kDescriptionField, ApiClient::kFoodSecurityFields,
                          kSubStockField,       kSizeField,         kWeightField,
                          kAliasField,          m_rowFields};
    if (IsBlank(listTitle))
        fields.prepend(kTitleField);
    return fields;
}

std::unique_ptr<ItemReading> ApiItemSource::Open(const ItemEntry &entry, const ExportOptions &)
{
    // The item's requests do not depend on one another: they go out
    // together (most were asked for ahead already), and the stages take
    // their answers in order.
    m_api.FetchAhead(entry.itemNumber, Fields(entry.listTitle), m_ring.Active());
    return std::make_unique<ApiItemReading>(m_api, m_ring, entry.itemNumber, m_rowFields);
}

void ApiItemSource::AskAhead(const ItemEntry &entry, const CredentialPair &pair)
{
    m_api.FetchAhead(entry.itemNumber, Fields(entry.listTitle), pair);
}

// Pictures are asked for ahead only from answers that came under the pair
// the item will have in force, so they are the pictures its own stage will
// download; the downloads take them from memory and store them as their own.
bool ApiItemSource::AskPicturesAhead(const ItemEntry &entry, const CredentialPair &pair, UploadLayout layout)
{
    const auto main = m_api.PeekItemGet(entry.itemNumber, kMainPictureFields, pair);
    const auto properties = m_api.PeekItemGet(entry.itemNumber, kPropertyPictureFields, pair);
    if (!main || !properties)
        return false;
    const PictureLists lists = ApiPictureLists(main->value_or(ApiClient::EmptyItemText()),
                                               properties->value_or(ApiClient::EmptyItemText()), layout);
    for (const QString &piece : ListPieces(lists, layout, CutPictures(lists.main + lists.properties))) {
        if (!IsBlank(piece))
            m_web.DownloadAhead(entry.itemNumber, piece);
    }
    return true;
}

// The description's pictures the same way: its answer under the pair the
// item will have in force, read as the description stage reads it.
bool ApiItemSource::AskDescriptionPicturesAhead(const ItemEntry &entry, const CredentialPair &pair,
                                                const DescriptionDownloads &downloads)
{
    const auto description = m_api.PeekItemGet(entry.itemNumber, kDescriptionField, pair);
    if (!description)
        return false;
    for (const QString &address : downloads(DecodeEntities(description->value_or(ApiClient::EmptyItemText()))))
        m_web.DownloadAhead(entry.itemNumber, address);
    return true;
}

} // namespace velmora
