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

// AppFolder: the folder given on the command line, else VELMORA_APP_FOLDER,
// else the program's own folder when it is writable, else the per-user data
// folder. The folder is created when missing.
QString ResolveAppFolder(const QString &commandLineFolder);

} // namespace velmora
