#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

class ProgramState;
class UserPrompts;
class WebClient;

// Starts the downloaded updater as its own process. The GUI's launcher makes
// the file executable and starts it detached; the CLI has none.
class UpdaterLauncher
{
public:
    virtual ~UpdaterLauncher() = default;
    virtual bool Start(const QString &path) = 0;
};

class DetachedUpdaterLauncher : public UpdaterLauncher
{
public:
    bool Start(const QString &path) override;
};

// Who replaces the program's files when a newer version is published.
enum class UpdateRoute {
    Updater,        // a portable copy: our updater, fetched from the rules server
    PackageManager, // an installed copy: its files belong to the system's package manager
};

// The route of a program that runs from that folder: an installation's
// "bin" folder leaves updates to the package manager.
UpdateRoute UpdateRouteOf(const QString &programFolder);
// The route of the running program.
UpdateRoute RunningProgramRoute();

// The version this build is, as the package carries it ("6.0").
QString BuiltInVersion();

// The program keeps itself current from the rules server: the published
// version, the updater, the skin and the sample pictures.
class SelfUpdate
{
public:
    // launcher may be null: then no updater is ever started. An installed
    // copy only reads the published version and says when it is newer.
    SelfUpdate(ProgramState &state, WebClient &web, UserPrompts &prompts, UpdaterLauncher *launcher,
               UpdateRoute route = RunningProgramRoute());

    enum class Resources { Skin, SamplePictures };
    // Start-up step 1: "skin.jss" when missing, stored as it comes. Step 12:
    // the sample pictures "sy_pic1.jpg" and "sy_pic2.jpg" when missing, JPEG
    // only.
    void FetchStartupResources(Resources which);

    // True when the user took the update and the updater started: the
    // program then ends.
    bool StartupVersionCheck();
    // installedVersion is the portable copy's version text; an installed
    // copy goes by BuiltInVersion().
    bool ManualVersionCheck(const QString &installedVersion);
    // Fetches (when needed), checks and starts "upsoft.exe"; shows the
    // failure message and returns false when it cannot.
    bool RunUpdater();

    // The published version as the last check read it, with one decimal, or
    // empty when none was published.
    const QString &PublishedVersion() const { return m_published; }

    // A text that is a number, written with one decimal; empty otherwise.
    static QString OneDecimal(const QString &text);

private:
    void FetchSkin();
    void FetchSamplePictures();
    QString FetchPublishedVersion(const QString &query);
    QString PublishedUpdaterDigest();
    bool IsNewerThanBuiltIn(const QString &published) const;
    void ManualCheckOfInstalledCopy(const QString &published);

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    UpdaterLauncher *m_launcher;
    UpdateRoute m_route;
    QString m_published;
};

// The installed version text kept with the program: the first six
// characters of "version.txt" in the program's folder, trimmed.
QString ReadInstalledVersion(const QString &programFolder);

} // namespace velmora
