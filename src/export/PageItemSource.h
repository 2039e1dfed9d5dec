#pragma once

#include "export/ItemSource.h"
#include "sources/ApiClient.h"
#include "sources/RulePage.h"

#include <functional>

namespace velmora {

class CredentialRing;
class ProgramState;
class WebClient;

// The item pages as an item source: each value is cut out of the item's
// page by the item rule page, read once per item; the SKUs, the description
// and the category properties fetch the pages they name.
class PageItemSource : public ItemSource
{
public:
    using Today = std::function<QDate()>;

    // exportRules: the export rule page; sizeCodePage: the run's size codes;
    // today: the run's day, for the dates a page does not give.
    PageItemSource(WebClient &web, ProgramState &state, CredentialRing &ring, RulePage exportRules,
                   QString sizeCodePage, Today today);

    // The pair of the category step: the page-mode candidates are tried
    // until one knows the sample item.
    void BeforeFirstPosition() override;
    bool RotatesPairs() const override { return false; }
    std::unique_ptr<ItemReading> Open(const ItemEntry &entry, const ExportOptions &options) override;
    void AskAhead(const ItemEntry &entry, const CredentialPair &pair) override;
    // Item pages name no pictures ahead.
    bool AskPicturesAhead(const ItemEntry &, const CredentialPair &, UploadLayout) override { return false; }

private:
    FetchResult FetchPage(const QString &itemNumber);
    QString RegionalPageAddress(const QString &itemNumber) const;
    bool RegionalPages() const;

    WebClient &m_web;
    ProgramState &m_state;
    CredentialRing &m_ring;
    ApiClient m_api;
    const RulePage m_exportRules;
    const QString m_sizeCodePage;
    const Today m_today;
};

} // namespace velmora
