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

namespace {

// 2 to 5. Both rules bases on the rules server, then the start-up page,
// from the fallback base when the first answer lacks the sign; the bases
// are then exchanged for the rest of the run.
QString ReadStartupPage(ProgramState &context, WebClient &web, StartupOutcome &outcome)
{
    context.RulesBase = context.Roles().RulesServer + QStringLiteral("/soft/");
    context.FallbackRulesBase = context.RulesBase;
    const QString sign = QString::fromUtf8(kStartupSign);
    QString page = FetchStartupPage(web, context.RulesBase);
    outcome.startupPage = StartupOutcome::Page::Primary;
    if (!TrimSpaces(page).contains(sign)) {
        page = FetchStartupPage(web, context.FallbackRulesBase);
        std::swap(context.RulesBase, context.FallbackRulesBase);
        outcome.postageCaption = QStringLiteral("邮费模板Id");
        outcome.startupPage = StartupOutcome::Page::Fallback;
    }
    if (!TrimSpaces(page).contains(sign))
        outcome.startupPage = StartupOutcome::Page::Missing;
    return page;
}

// 6 to 10. The parameters the page names overwrite their slots; then the
// rule set folder and the credentials: the user's own, else the server's
// page (which lies in that folder).
void TakeStartupPage(ProgramState &context, WebClient &web, const QString &page, int hour,
                     StartupOutcome &outcome)
{
    QString scrambledFolder;
    if (page.contains(QLatin1Char('#'))) {
        ForEachNumberedValue(TrimSpaces(page), ProgramState::kStartupParameterCount,
                             [&context](int slot, QString value) { context.StartupParameters[slot] = std::move(value); });
        outcome.addressText = context.Parameter(Startup::TestItem);
        scrambledFolder = context.Parameter(Startup::ScrambledRulesFolder);
    }
    context.RulesFolder = UnscrambleFolder(scrambledFolder);
    LoadCredentials(context, web, hour);
}

} // namespace

StartupOutcome RunStartupSequence(ProgramState &context, WebClient &web, UserPrompts &prompts,
                                  UpdaterLauncher *launcher, const std::function<QDateTime()> &clock)
{
    StartupOutcome outcome;
    SelfUpdate update(context, web, prompts, launcher);

    // 1. The skin picture.
    update.FetchStartupResources(SelfUpdate::Resources::Skin);

    const QString page = ReadStartupPage(context, web, outcome);
    if (outcome.startupPage != StartupOutcome::Page::Missing) {
        TakeStartupPage(context, web, page, clock().time().hour(), outcome);
        // 11. The version check; taking the update ends the program.
        const bool updaterStarted = update.StartupVersionCheck();
        outcome.publishedVersion = update.PublishedVersion();
        if (updaterStarted) {
            outcome.updaterStarted = true;
            return outcome;
        }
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
