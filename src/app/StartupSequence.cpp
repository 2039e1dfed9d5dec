#include "app/StartupSequence.h"

#include "app/SelfUpdate.h"
#include "core/TextHelpers.h"
#include "sources/Credentials.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <QFile>

namespace velmora {

namespace {

// Shared with the rules server's configuration (rules/README.md).
constexpr int kFolderPairs[2][2] = {{2, 6}, {3, 9}};
constexpr int kScrambledFolderLength = 16;

const char kStartupSign[] = "店铺复制";

QString FetchStartupPage(WebClient &web, const QString &base)
{
    // The page counts by its sign, whatever the request gave.
    return web.FetchPage(base + QStringLiteral("kavrel/kavrel5.9.htm?") + QString::number(RandomQueryNumber(100000)),
                         WaitMode::Short)
        .text;
}

} // namespace

QString StartupPageName(StartupOutcome::Page page)
{
    switch (page) {
    case StartupOutcome::Page::Primary:
        return QStringLiteral("primary");
    case StartupOutcome::Page::Fallback:
        return QStringLiteral("fallback");
    case StartupOutcome::Page::Missing:
        break;
    }
    return QStringLiteral("missing");
}

QString UnscrambleFolder(const QString &value)
{
    if (value.size() < kScrambledFolderLength)
        return value;
    QString out = value;
    for (const auto &pair : kFolderPairs)
        std::swap(out[pair[0]], out[pair[1]]);
    return out;
}

StartupOutcome RunStartupSequence(ProgramState &context, WebClient &web, UserPrompts &prompts,
                                  UpdaterLauncher *launcher, const std::function<QDateTime()> &clock)
{
    StartupOutcome outcome;
    SelfUpdate update(context, web, prompts, launcher);

    // 1. The skin picture.
    update.FetchStartupResources(SelfUpdate::Resources::Skin);

    // 2. Both rules bases on the rules server.
    context.RulesBase = context.Roles().RulesServer + QStringLiteral("/soft/");
    context.FallbackRulesBase = context.RulesBase;

    // 3 to 5. The start-up page, from the fallback base when the first answer
    // lacks the sign; the bases are then exchanged for the rest of the run.
    const QString sign = QString::fromUtf8(kStartupSign);
    QString page = FetchStartupPage(web, context.RulesBase);
    outcome.startupPage = StartupOutcome::Page::Primary;
    if (!TrimSpaces(page).contains(sign)) {
        page = FetchStartupPage(web, context.FallbackRulesBase);
        std::swap(context.RulesBase, context.FallbackRulesBase);
        outcome.postageCaption = QStringLiteral("邮费模板Id");
        outcome.startupPage = StartupOutcome::Page::Fallback;
    }
    const bool pageArrived = TrimSpaces(page).contains(sign);
    if (!pageArrived)
        outcome.startupPage = StartupOutcome::Page::Missing;

    if (pageArrived) {
        // 6. Parameters: the page overwrites the slots it names.
        QString scrambledFolder;
        if (page.contains(QLatin1Char('#'))) {
            ForEachNumberedValue(TrimSpaces(page), ProgramState::kStartupParameterCount,
                                 [&context](int slot, QString value) {
                                     context.StartupParameters[slot] = std::move(value);
                                 });
            outcome.addressText = context.Parameter(Startup::TestItem);
            scrambledFolder = context.Parameter(Startup::ScrambledRulesFolder);
        }
        // 8. The rule set folder; 7, 9 and 10: the user's own credentials,
        // else the server's page (which lies in that folder).
        context.RulesFolder = UnscrambleFolder(scrambledFolder);
        LoadCredentials(context, web, clock().time().hour());

        // 11. The version check; taking the update ends the program.
        if (update.StartupVersionCheck()) {
            outcome.updaterStarted = true;
            outcome.publishedVersion = update.PublishedVersion();
            return outcome;
        }
        outcome.publishedVersion = update.PublishedVersion();
    }

    // 12 to 14.
    update.FetchStartupResources(SelfUpdate::Resources::SamplePictures);
    context.Credentials.CredentialStamp = clock();
    const QString backup = context.AppFile(QStringLiteral("bak.exe"));
    if (QFile::exists(backup))
        QFile::remove(backup);
    return outcome;
}

} // namespace velmora
