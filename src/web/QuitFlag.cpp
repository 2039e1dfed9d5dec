/*
 * Sets the quit flag and emits Raised only when it goes from lowered to raised.
 */
#include "web/QuitFlag.h"

namespace velmora {

void QuitFlag::store(bool raised)
{
    // Because of the exchange, two racing raises emit the signal once.
    const bool was = m_raised.exchange(raised);
    if (raised && !was)
        emit Raised();
}

} // namespace velmora
