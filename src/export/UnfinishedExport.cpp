/*
 * Saves the options of an export that has not finished into an INI note in the app folder, reads
 * them back on the next start, and deletes the note once it is no longer wanted. Writing and
 * reading both walk the same two tables of keys and ExportOptions member pointers, so each option
 * is stored and restored under one name. Reading is strict: an oversized or unreadable note, or
 * one without an output path, counts as no note at all. The layout and item filter are stored as
 * numbers, and any number the code does not recognise is replaced by a default.
 */
#include "export/UnfinishedExport.h"

#include "export/ExportLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace velmora {

namespace {

// The note is a few hundred bytes; anything far larger is no note of ours.
constexpr qint64 kLargestNote = 64 * 1024;

// The note is kUnfinishedExportFile inside the app folder.
QString NotePath(const QString &appFolder)
{
    return QDir(appFolder).filePath(QString::fromLatin1(kUnfinishedExportFile));
}

// The boxes and switches as the note names them.
struct Texts
{
    // The INI key, read and written under the "export" group.
    const char *key;
    QString ExportOptions::*value;
};
struct Switches
{
    const char *key;
    bool ExportOptions::*value;
};
// Adding a line here is enough for a text option to be both saved and restored, because both
// directions loop over this table.
const Texts kTexts[] = {
    {"OutputPath", &ExportOptions::outputPath},   {"PricePercent", &ExportOptions::percentText},
    {"PriceDecimals", &ExportOptions::decimalsText}, {"Stock", &ExportOptions::stockText},
    {"PostageId", &ExportOptions::postageId},     {"Location", &ExportOptions::location},
    {"ShopCategories", &ExportOptions::shopCategories}, {"OwnShop", &ExportOptions::ownShop},
};
const Switches kSwitches[] = {
    {"PriceAdjust", &ExportOptions::priceAdjust},
    {"PriceRules", &ExportOptions::usePriceRules},
    {"StockAdjust", &ExportOptions::stockAdjust},
    {"OnlyMarketPictures", &ExportOptions::onlyMarketPictures},
    {"Watermark", &ExportOptions::watermark},
    {"Replacements", &ExportOptions::useReplacements},
    {"ReplaceTitles", &ExportOptions::replaceTitles},
    {"NoDescriptionPictures", &ExportOptions::noDescriptionPictures},
    {"RemoveItemLinks", &ExportOptions::removeItemLinks},
    {"SellingPoints", &ExportOptions::sellingPoints},
    {"PromoPrice", &ExportOptions::promoPrice},
    {"MainPicture600", &ExportOptions::mainPicture600},
};

} // namespace

bool RememberUnfinishedExport(const QString &appFolder, const ExportOptions &options)
{
    QSettings note(NotePath(appFolder), QSettings::IniFormat);
    // Dropping every earlier key means that a key which is no longer written cannot survive from
    // an older note.
    note.clear();
    note.beginGroup(QStringLiteral("export"));
    for (const Texts &text : kTexts)
        note.setValue(QLatin1String(text.key), options.*text.value);
    for (const Switches &on : kSwitches)
        note.setValue(QLatin1String(on.key), options.*on.value);
    note.setValue(QStringLiteral("Layout"), int(options.layout));
    note.setValue(QStringLiteral("Only"), int(options.only));
    note.endGroup();
    // sync puts the values on disk now, so status reports a failed write before this function
    // returns.
    note.sync();
    if (note.status() == QSettings::NoError)
        return true;
    qCWarning(lcExport).noquote() << "the note of the unfinished export could not be written:" << NotePath(appFolder);
    return false;
}

std::optional<ExportOptions> UnfinishedExportOptions(const QString &appFolder)
{
    const QFileInfo file(NotePath(appFolder));
    // A directory, a missing file or a file over 64 KiB yields no options, without being parsed.
    if (!file.isFile() || file.size() > kLargestNote)
        return std::nullopt;
    const QSettings note(file.filePath(), QSettings::IniFormat);
    ExportOptions options;
    const QString group = QStringLiteral("export/");
    for (const Texts &text : kTexts)
        options.*text.value = note.value(group + QLatin1String(text.key), options.*text.value).toString();
    for (const Switches &on : kSwitches)
        options.*on.value = note.value(group + QLatin1String(on.key), false).toBool();
    const int layout = note.value(group + QStringLiteral("Layout"), int(UploadLayout::V5)).toInt();
    // Any number that is neither V4's nor Auction's, a garbled one included, gives V5.
    options.layout = layout == int(UploadLayout::V4) || layout == int(UploadLayout::Auction) ? UploadLayout(layout)
                                                                                             : UploadLayout::V5;
    const int only = note.value(group + QStringLiteral("Only"), int(OnlyItems::All)).toInt();
    options.only = only == int(OnlyItems::New) || only == int(OnlyItems::Changed) ? OnlyItems(only) : OnlyItems::All;
    // A note without an upload path cannot be continued, so it counts as none.
    if (note.status() != QSettings::NoError || options.outputPath.isEmpty())
        return std::nullopt;
    return options;
}

void ForgetUnfinishedExport(const QString &appFolder)
{
    // A note that is already gone is not an error here.
    QFile::remove(NotePath(appFolder));
}

} // namespace velmora
