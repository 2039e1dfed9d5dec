#pragma once

#include "export/ItemSource.h"
#include "sources/ApiClient.h"

#include <QStringList>

namespace velmora {

class CredentialRing;
class ProgramState;
class WebClient;

// The open platform as an item source: every value is the answer of a
// signed item.get request under the pair in force, asked again with each
// working pair where the answer is empty for the values that allow it.
class ApiItemSource : public ItemSource
{
public:
    // rowFields: the fields text of the record's columns (a rule page).
    ApiItemSource(WebClient &web, ProgramState &state, CredentialRing &ring, QString rowFields);

    void BeforeFirstPosition() override {}
    bool RotatesPairs() const override { return true; }
    std::unique_ptr<ItemReading> Open(const ItemEntry &entry, const ExportOptions &options) override;
    void AskAhead(const ItemEntry &entry, const CredentialPair &pair) override;
    bool AskPicturesAhead(const ItemEntry &entry, const CredentialPair &pair, UploadLayout layout) override;
    bool AskDescriptionPicturesAhead(const ItemEntry &entry, const CredentialPair &pair,
                                     const DescriptionDownloads &downloads) override;

    // Every fields text that reading an item asks for, in order.
    QStringList Fields(const QString &listTitle) const;

private:
    WebClient &m_web;
    CredentialRing &m_ring;
    ApiClient m_api;
    QString m_rowFields;
};

} // namespace velmora
