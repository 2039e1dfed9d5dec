#pragma once

#include <QString>

namespace velmora {

// One open-platform app pair: the secret that signs a request and the key
// it names. Handed to whatever sends a request; nothing reads it behind the
// caller's back.
struct CredentialPair
{
    QString secret;
    QString key;

    bool operator==(const CredentialPair &other) const = default;
};

} // namespace velmora
