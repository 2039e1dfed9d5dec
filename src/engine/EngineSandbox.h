#pragma once

namespace velmora {

// Chromium's sandbox cannot start for the root user and would end the whole
// program; run as root, the embedded browser goes without it (unless the
// environment already decided). Call before the application object exists.
void AllowEngineWithoutSandboxForRoot();

} // namespace velmora
