/*
 * Chooses which credential pair signs requests. It can draw a random working pair, retry a request
 * over every working pair, or walk candidate secret/key slots. Each of these sets the active pair,
 * and the active pair stays at the last one tried even when none answered.
 */
#include "sources/CredentialRing.h"

#include "core/TextHelpers.h"
#include "sources/ProgramState.h"

#include <QRandomGenerator>

namespace velmora {

std::optional<CredentialPair> CredentialRing::DrawWorking() const
{
    const auto &working = m_credentials.Working;
    if (working.isEmpty())
        return std::nullopt;
    // The empty check above keeps the range of bounded() from being empty.
    return working.at(QRandomGenerator::global()->bounded(int(working.size())));
}

void CredentialRing::DrawActive()
{
    // With no working pair, the active pair is left unchanged.
    if (const std::optional<CredentialPair> pair = DrawWorking())
        m_active = *pair;
}

CredentialRing::Answer CredentialRing::WithFallback(const std::function<Answer(const CredentialPair &)> &request,
                                                    const std::function<bool(const Answer &)> &answered,
                                                    const std::function<void(const CredentialPair &)> &askAhead)
{
    Answer answer = request(m_active);
    if (answered(answer))
        return answer;
    // A copy: the working pairs do not change while they are tried.
    const QList<CredentialPair> working = m_credentials.Working;
    // All ahead requests go out before any pair is tried, so their answers can arrive while the
    // earlier pairs are tried.
    if (askAhead) {
        for (const CredentialPair &pair : working)
            askAhead(pair);
    }
    // The active pair may be tried a second time here if it is in the working list.
    for (const CredentialPair &pair : working) {
        m_active = pair;
        answer = request(m_active);
        if (answered(answer))
            return answer;
    }
    return answer;
}

bool CredentialRing::TryCandidates(const QVector<QString> &candidates,
                                   const std::function<bool(const CredentialPair &)> &answers)
{
    // The slots are read as pairs, secret then key; an odd trailing slot is ignored. Example:
    // {s1,k1,s2,""} tries only (s1,k1).
    for (qsizetype k = 1; k < candidates.size(); k += 2) {
        if (IsBlank(candidates.at(k)))
            continue;
        m_active = CredentialPair{candidates.at(k - 1), candidates.at(k)};
        if (answers(m_active))
            return true;
    }
    return false;
}

} // namespace velmora
