#include "engine/EngineSandbox.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace velmora {

void AllowEngineWithoutSandboxForRoot()
{
#ifdef Q_OS_UNIX
    // The one place that asks for the user id: Windows has no root user.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

} // namespace velmora
