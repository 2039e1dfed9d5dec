/*
 * Sends the requests of the next few items of an export run before the run gets to them. Walk
 * steps from a position to kItemsAhead later ones, switching pairs at each rotation multiple;
 * RotationPair keeps each draw in m_drawnPairs so EnterPosition later puts that very pair in force
 * and forgets it. AskFrom asks each item's first requests, then AskPicturesFrom asks pictures only
 * where the answers naming them are already there, remembering which positions succeeded. The
 * destructor stops all that was asked ahead.
 */
#include "export/AheadRequests.h"

#include "export/ItemSource.h"
#include "sources/CredentialRing.h"
#include "web/WebClient.h"

#include <algorithm>

namespace velmora {

AheadRequests::AheadRequests(WebClient &web, ItemSource &source, CredentialRing &ring, const ItemList &list,
                             qsizetype last)
    : m_web(web), m_source(source), m_ring(ring), m_list(list), m_last(last)
{
}

AheadRequests::~AheadRequests()
{
    m_web.StopAhead();
}

void AheadRequests::EnterPosition(int position, bool first)
{
    // With kPairRotation 7, positions 7 and 14 act, and a run resumed at 10 acts at 10 as well.
    if (!m_source.RotatesPairs() || (position % kPairRotation != 0 && !first))
        return;
    if (const std::optional<CredentialPair> pair = RotationPair(position))
        m_ring.PutInForce(*pair);
    // The draw is used up once in force; a later walk starts from the active pair.
    m_drawnPairs.erase(position);
}

std::optional<CredentialPair> AheadRequests::RotationPair(int position)
{
    const auto drawn = m_drawnPairs.find(position);
    if (drawn != m_drawnPairs.end())
        return drawn->second;
    const std::optional<CredentialPair> pair = m_ring.DrawWorking();
    // An empty draw is not kept, so the next call draws again.
    if (pair)
        m_drawnPairs.emplace(position, *pair);
    return pair;
}

void AheadRequests::Walk(int first, int position, const std::function<void(int, const CredentialPair &)> &visit)
{
    CredentialPair pair = m_ring.Active();
    // At position 5 with last 6 the walk covers 5 and 6, not up to 8.
    const qsizetype end = std::min<qsizetype>(m_last, qsizetype(position) + kItemsAhead);
    for (int j = position; j <= end; ++j) {
        // The pair at position itself is the active one already.
        if (m_source.RotatesPairs() && j > position && j % kPairRotation == 0) {
            if (const std::optional<CredentialPair> drawn = RotationPair(j))
                pair = *drawn;
        }
        // Positions before first still move the pair forward, so the later ones get theirs right.
        if (j >= first && !(m_passOver && m_passOver(j)))
            visit(j, pair);
    }
}

// Under the pair each item will have in force unless a fallback changes it;
// such answers are then not taken.
void AheadRequests::AskFrom(int position, UploadLayout layout)
{
    Walk(position, position, [this](int j, const CredentialPair &pair) { m_source.AskAhead(ItemEntryAt(m_list, j), pair); });
    AskPicturesFrom(position, layout);
}

void AheadRequests::AskPicturesFrom(int position, UploadLayout layout)
{
    if (!m_picturesToo)
        return;
    Walk(position + 1, position, [this, layout](int j, const CredentialPair &pair) {
        const ItemEntry entry = ItemEntryAt(m_list, j);
        // A position is marked only when the source could ask, so one whose answers have not come
        // is tried again next call.
        if (m_picturesAhead.count(j) == 0 && m_source.AskPicturesAhead(entry, pair, layout))
            m_picturesAhead.insert(j);
        if (m_descriptionDownloads && m_descriptionsAhead.count(j) == 0
            && m_source.AskDescriptionPicturesAhead(entry, pair, m_descriptionDownloads))
            m_descriptionsAhead.insert(j);
    });
    // Positions already passed are of no more use.
    m_picturesAhead.erase(m_picturesAhead.begin(), m_picturesAhead.upper_bound(position));
    m_descriptionsAhead.erase(m_descriptionsAhead.begin(), m_descriptionsAhead.upper_bound(position));
}

void AheadRequests::DropItem(const QString &itemNumber)
{
    m_web.DropAhead(itemNumber);
}

} // namespace velmora
