/*
 * Turns a fetched description into upload text and a bounded picture list, then lists those
 * pictures' download addresses once each. DescriptionDownloads reads only the pictures that
 * PrepareDescription filled, so it runs on a prepared result.
 */
#include "export/PreparedDescription.h"

#include "core/TextHelpers.h"
#include "export/Description.h"
#include "sources/ProgramState.h"

#include <QSet>

namespace velmora {

PreparedDescription PrepareDescription(const QString &obtained, const QString &pictureHostMarker,
                                       const ExportOptions &options, const ProgramState &state)
{
    PreparedDescription prepared;
    QString description = CleanDescription(obtained);
    if (options.useReplacements)
        description = ReplacedDescription(description, options.replacements);
    const ExportLimits &limits = state.Web().config.exportLimits;
    // Size is counted as two bytes per UTF-16 unit, so a 10,000-character text counts 20,000
    // against the limit.
    if (description.size() * 2 > limits.MaxDescriptionBytes) {
        // Without a description the item gives no row.
        prepared.droppedBytes = description.size() * 2;
        description.clear();
    }
    prepared.text = description;
    // With description pictures off, the pictures are left as constructed and nothing is searched
    // in the text.
    if (options.noDescriptionPictures)
        return prepared;
    prepared.pictures = BoundedDescriptionPictureList(description, pictureHostMarker, options.onlyMarketPictures,
                                                      state, limits.MaxDescriptionPictures);
    return prepared;
}

QStringList DescriptionDownloads(const PreparedDescription &description)
{
    QStringList addresses;
    QSet<QString> seen;
    // Addresses are tab-separated; blank entries and repeats are skipped while first-seen order is
    // kept.
    for (const QString &address : description.pictures.listed.split(QLatin1Char('\t'))) {
        if (!IsBlank(address) && !seen.contains(address)) {
            seen.insert(address);
            addresses << address;
        }
    }
    return addresses;
}

} // namespace velmora
