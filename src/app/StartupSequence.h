#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <functional>

namespace velmora {

class ProgramState;
class UpdaterLauncher;
class UserPrompts;
class WebClient;

// What the start-up sequence leaves for the window, besides the values it
// writes into the ProgramState.
struct StartupOutcome
{
    enum class Page { Primary, Fallback, Missing };
    Page startupPage = Page::Missing;
    QString postageCaption = QStringLiteral("邮费模板ID"); // "邮费模板Id" after the fallback
    // Start-up parameter 7 for the address box, once the start-up page's
    // parameters were read; without them the box keeps what it shows.
    std::optional<QString> addressText;
    QString publishedVersion;   // as the version check read it; empty when none
    bool updaterStarted = false; // the program ends
};

QString StartupPageName(StartupOutcome::Page page);

// The folder name travels scrambled in start-up parameter 1: a value of 16
// characters or more has positions 2 and 6, and 3 and 9, exchanged.
QString UnscrambleFolder(const QString &value);

// Runs before the main window shows, on the worker thread. No step can stop
// it: a page that does not arrive or a file that does not open leaves its
// values as they were and the sequence goes on.
StartupOutcome RunStartupSequence(ProgramState &context, WebClient &web, UserPrompts &prompts,
                                  UpdaterLauncher *launcher,
                                  const std::function<QDateTime()> &clock = &QDateTime::currentDateTime);

} // namespace velmora
