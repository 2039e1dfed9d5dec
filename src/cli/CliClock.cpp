/*
 * Gives the commands their current time: VELMORA_CLI_NOW when it parses as an ISO date and time,
 * otherwise the system clock.
 */
#include "CliClock.h"

namespace velmora {

namespace {

constexpr char kFixedNowVariable[] = "VELMORA_CLI_NOW";

} // namespace

QDateTime CliNow()
{
    const QString fixed = qEnvironmentVariable(kFixedNowVariable);
    if (!fixed.isEmpty()) {
        const QDateTime at = QDateTime::fromString(fixed, Qt::ISODate);
        if (at.isValid())
            return at;
    }
    return QDateTime::currentDateTime();
}

} // namespace velmora
