#pragma once

#include "export/ExportOptions.h"
#include "export/ItemSource.h"
#include "sources/CredentialPair.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace velmora {

class CredentialRing;
class ItemList;
class ItemSource;
class WebClient;

// What a run asks ahead for the items after the one it works on: while an
// item is worked on, the first requests of the next few go out, each under
// the pair that will be in force for it, and so do their pictures once the
// answers naming them have come. Where the source rotates pairs, the pair of
// a rotating position is drawn the first time a request ahead needs it and
// put in force when the run gets there: the same draw as there and then,
// since the working pairs do not change within a run.
class AheadRequests
{
public:
    // While an item is worked on, the first requests of this many later
    // items are asked for ahead.
    static constexpr int kItemsAhead = 3;
    // A rotating source has a working pair drawn anew at every position that
    // is a multiple of this.
    static constexpr int kPairRotation = 7;

    // Positions up to last are exported.
    AheadRequests(WebClient &web, ItemSource &source, CredentialRing &ring, const ItemList &list, qsizetype last);
    // Nothing asked ahead outlives the run, also when it was cut short.
    ~AheadRequests();
    AheadRequests(const AheadRequests &) = delete;
    AheadRequests &operator=(const AheadRequests &) = delete;

    // The run gets to a position: a rotating source has the pair drawn for
    // it put in force there, and at the first position of the run (a
    // resumed run cannot know the pair drawn before).
    void EnterPosition(int position, bool first);
    // Asks ahead for the items from this position to kItemsAhead later ones,
    // then for the later ones' pictures.
    void AskFrom(int position, UploadLayout layout);
    // The later items' pictures whose answers have come by now.
    void AskPicturesFrom(int position, UploadLayout layout);
    // How the later items' descriptions name the pictures they download,
    // with the options in force now; without it only their list pictures
    // are asked for ahead.
    void DescribeWith(ItemSource::DescriptionDownloads downloads) { m_descriptionDownloads = std::move(downloads); }
    // What was asked ahead for an item that is done and not taken.
    void DropItem(const QString &itemNumber);
    // Positions the run passes over without reading them: nothing is asked
    // ahead for them. Without pictures, no picture is asked ahead at all.
    void SetPassOver(std::function<bool(int position)> passOver, bool pictures)
    {
        m_passOver = std::move(passOver);
        m_picturesToo = pictures;
    }

private:
    // Calls visit(j, pair) for the positions from `first` to kItemsAhead past
    // `position`, each with the pair it will have in force.
    void Walk(int first, int position, const std::function<void(int, const CredentialPair &)> &visit);
    std::optional<CredentialPair> RotationPair(int position);

    WebClient &m_web;
    ItemSource &m_source;
    CredentialRing &m_ring;
    const ItemList &m_list;
    const qsizetype m_last;
    std::map<int, CredentialPair> m_drawnPairs; // rotation pairs drawn ahead, by position
    std::set<int> m_picturesAhead;              // positions whose pictures were asked for ahead
    std::set<int> m_descriptionsAhead;          // ... and those whose description pictures were
    ItemSource::DescriptionDownloads m_descriptionDownloads;
    std::function<bool(int)> m_passOver;
    bool m_picturesToo = true;
};

} // namespace velmora
