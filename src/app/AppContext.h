#pragma once

#include "sources/ProgramState.h"

#include <QString>

namespace velmora {

// The program-wide values of one running program: owned by the main window
// or by the CLI; tests build their own.
class AppContext : public ProgramState
{
public:
    explicit AppContext(const QString &appFolder) : ProgramState(appFolder) {}
};

// AppFolder as ChooseAppFolder (app/AppFolder.h) picks it for the running
// program: an installed program keeps its settings in the per-user data
// folder. The folder is created when missing.
QString ResolveAppFolder(const QString &commandLineFolder);

} // namespace velmora
