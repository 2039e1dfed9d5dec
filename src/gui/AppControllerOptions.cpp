/*
 * Converts between the main window's export controls and an ExportOptions value. ReadExportOptions
 * gathers the boxes, option buttons and check boxes into one value for an export to run with.
 * ApplyExportOptions writes such a value back, so that a continued export shows the controls it
 * ran with. Reading fills in the price rules, replacement pairs and watermark only when their
 * boxes are ticked; applying sets only the controls, not those tables or the watermark.
 */
#include "gui/AppController.h"

#include "export/PriceRules.h"
#include "gui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <utility>

namespace velmora {

// The export options as the window's boxes hold them, and back.

ExportOptions AppController::ReadExportOptions()
{
    const MainWindowControls &c = m_window.Controls();
    ExportOptions options;
    options.outputPath = c.outputPathBox->text();
    // The 4x option wins over auction, and V5 is taken when neither is checked, so no checked
    // option at all still yields V5.
    options.layout = c.layout4xOption->isChecked()  ? UploadLayout::V4
                     : c.auctionOption->isChecked() ? UploadLayout::Auction
                                                    : UploadLayout::V5;
    options.priceAdjust = c.priceAdjustCheck->isChecked();
    options.percentText = c.priceRatioBox->text();
    options.decimalsText = c.priceDecimalsBox->text();
    options.usePriceRules = c.priceRulesCheck->isChecked();
    if (options.usePriceRules)
        options.priceRules = ReadPriceRulesFile(PriceRulesPath()).read.rules.value_or(PriceRules());
    options.stockAdjust = c.stockAdjustCheck->isChecked();
    options.stockText = c.stockBox->text();
    options.onlyMarketPictures = c.onlyMarketPicturesCheck->isChecked();
    options.watermark = c.watermarkCheck->isChecked();
    options.useReplacements = c.replaceCheck->isChecked();
    options.noDescriptionPictures = c.noDescriptionPicturesCheck->isChecked();
    options.removeItemLinks = c.removeItemLinksCheck->isChecked();
    options.sellingPoints = c.sellingPointsCheck->isChecked();
    options.promoPrice = c.promoPriceCheck->isChecked();
    options.mainPicture600 = c.mainPicture600Check->isChecked();
    // Clamping keeps the cast within the enum: no selection (index -1) becomes 0, and an index
    // past Changed becomes Changed.
    options.only = OnlyItems(std::clamp(c.onlyItemsBox->currentIndex(), 0, int(OnlyItems::Changed)));
    options.postageId = c.postageIdBox->text();
    options.location = c.locationBox->text();
    options.shopCategories = c.chosenCategoryIdsBox->text();
    options.ownShop = c.ownShopBox->text();
    // With replacements off, replacements and replaceTitles keep the defaults of ExportOptions, so
    // closed windows and files are not read.
    if (options.useReplacements) {
        options.replacements = CurrentReplacementTable();
        options.replaceTitles = CurrentReplaceTitles();
    }
    if (options.watermark)
        options.stamp = CurrentWatermark();
    return options;
}

void AppController::ApplyExportOptions(const ExportOptions &options)
{
    const MainWindowControls &c = m_window.Controls();
    c.outputPathBox->setText(options.outputPath);
    // Each layout option is set from the layout, so only the one matching it is checked.
    c.layout4xOption->setChecked(options.layout == UploadLayout::V4);
    c.auctionOption->setChecked(options.layout == UploadLayout::Auction);
    c.layout5xOption->setChecked(options.layout == UploadLayout::V5);
    const std::pair<QAbstractButton *, bool> switches[] = {
        {c.priceAdjustCheck, options.priceAdjust},
        {c.priceRulesCheck, options.usePriceRules},
        {c.stockAdjustCheck, options.stockAdjust},
        {c.onlyMarketPicturesCheck, options.onlyMarketPictures},
        {c.watermarkCheck, options.watermark},
        {c.replaceCheck, options.useReplacements},
        {c.noDescriptionPicturesCheck, options.noDescriptionPictures},
        {c.removeItemLinksCheck, options.removeItemLinks},
        {c.sellingPointsCheck, options.sellingPoints},
        {c.promoPriceCheck, options.promoPrice},
        {c.mainPicture600Check, options.mainPicture600},
    };
    for (const auto &[control, on] : switches)
        control->setChecked(on);
    const std::pair<QLineEdit *, QString> boxes[] = {
        {c.priceRatioBox, options.percentText}, {c.priceDecimalsBox, options.decimalsText},
        {c.stockBox, options.stockText},        {c.postageIdBox, options.postageId},
        {c.locationBox, options.location},      {c.chosenCategoryIdsBox, options.shopCategories},
        {c.ownShopBox, options.ownShop},
    };
    for (const auto &[box, text] : boxes)
        box->setText(text);
    // Writes the stored value back as an index, the reverse of the cast in ReadExportOptions.
    c.onlyItemsBox->setCurrentIndex(int(options.only));
}

} // namespace velmora
