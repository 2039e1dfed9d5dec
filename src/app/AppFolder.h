#pragma once

#include <QString>

namespace velmora {

// The desktop entry an installed program comes with (share/applications/);
// its presence beside the program's folder marks an installation.
inline constexpr char kDesktopEntryName[] = "org.velmora.Velmora.desktop";

// Where the app folder came from, in the order the places are asked.
enum class AppFolderSource {
    CommandLine,    // --app-folder DIR
    Environment,    // VELMORA_APP_FOLDER
    ProgramFolder,  // a portable copy: settings beside the program
    UserDataFolder, // ~/.local/share/velmora (per user, for installed programs)
};

// What the choice looks at; the caller gathers it from the running program.
struct AppFolderPlaces
{
    QString commandLine;
    QString environment;
    QString programFolder;
    QString userDataFolder;
};

struct AppFolderChoice
{
    QString folder;
    AppFolderSource source;
};

// True when the program's folder is part of an installation: a "bin" folder
// whose prefix holds our desktop entry (/usr/bin beside
// /usr/share/applications, likewise /usr/local or /opt/velmora). Settings
// never go there, even for root, who could write into it.
bool IsInstalledProgramFolder(const QString &programFolder);

// The folder given on the command line, else VELMORA_APP_FOLDER, else the
// program's own folder when it is a writable folder of a portable copy,
// else the per-user data folder.
AppFolderChoice ChooseAppFolder(const AppFolderPlaces &places);

// AppFolder as ChooseAppFolder picks it for the running program, created
// when missing.
QString ResolveAppFolder(const QString &commandLineFolder);

} // namespace velmora
