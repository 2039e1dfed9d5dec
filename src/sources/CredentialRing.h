#pragma once

#include "sources/CredentialPair.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace velmora {

struct ApiCredentials;

// The pair in force and the one place that changes it: a draw among the
// working pairs, a pair drawn ahead put in force, or the working pair that
// answered where the one in force did not. Everything else asks for
// Active() and hands the pair on.
class CredentialRing
{
public:
    // Reads the working pairs of these credentials, which the credential
    // refresh fills.
    explicit CredentialRing(const ApiCredentials &credentials) : m_credentials(credentials) {}
    CredentialRing(const CredentialRing &) = delete;
    CredentialRing &operator=(const CredentialRing &) = delete;

    const CredentialPair &Active() const { return m_active; }

    // A working pair, chosen at random with equal chance; none without any.
    // The pair in force stays.
    std::optional<CredentialPair> DrawWorking() const;
    // Puts a working pair, chosen at random, in force (nothing without any).
    void DrawActive();
    // Puts a pair in force: one drawn earlier for the position a run has
    // reached, or the one a refresh tried last.
    void PutInForce(const CredentialPair &pair) { m_active = pair; }

    // What a request under one pair gave, or nothing.
    using Answer = std::optional<QString>;

    // Asks with the pair in force and, while answered() says no, again with
    // each working pair in turn. The pair that answered stays in force (the
    // last one tried when none did); the last answer is returned. With
    // askAhead, the working pairs' requests are all asked ahead as soon as
    // the pair in force did not answer, so that they wait one answer's time
    // together rather than one after the other.
    Answer WithFallback(const std::function<Answer(const CredentialPair &)> &request,
                        const std::function<bool(const Answer &)> &answered,
                        const std::function<void(const CredentialPair &)> &askAhead = {});

    // Tries the candidate pairs (secret at 2k, key at 2k + 1; blank keys are
    // passed over) until one answers; that one stays in force, else the
    // last one tried. False when none answered.
    bool TryCandidates(const QVector<QString> &candidates, const std::function<bool(const CredentialPair &)> &answers);

private:
    const ApiCredentials &m_credentials;
    // Not a number: the first credential refresh is due at once.
    CredentialPair m_active{QStringLiteral("3=app参数"), QStringLiteral("6=APP参数")};
};

} // namespace velmora
