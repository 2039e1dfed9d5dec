#pragma once

#include <QDateTime>

namespace velmora {

// The clock that velmora-cli's commands read (the credentials page of the
// hour, the dates an export writes). VELMORA_CLI_NOW, a local date and time
// such as "2026-03-01T08:59:59", holds it still for tests; anything else
// there, or nothing, leaves the system clock.
QDateTime CliNow();

} // namespace velmora
