#pragma once

#include "EventWait.h"
#include "MarketSimSuite.h"
#include "RecordingPrompts.h"
#include "app/ActionWorker.h"
#include "gui/browser/GuiBrowserBridge.h"
#include "gui/browser/LoginWindow.h"
#include "sources/ProgramState.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One marketsim for the suite; for every test a fresh program state whose
// endpoints point at it, an owner widget standing in for the main window,
// and the GUI bridge on it with recorded prompts and desktop openings.
class BrowserTest : public MarketSimSuite
{
public:
    static constexpr int kShortMs = 1000;
    static constexpr int kLongMs = 2000;
    // How long a test waits for something the browser must do.
    static constexpr int kBrowserMs = 20000;

protected:
    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("kavrel/landing.htm"),
                        QStringLiteral("<html><head><title>落地页</title></head>"
                                       "<body><p class=\"landing\">到了</p></body></html>")
                            .toUtf8());
        });
    }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context = std::make_unique<velmora::ProgramState>(sim->MakeAppFolder(kShortMs, kLongMs));
        owner = std::make_unique<QWidget>();
        bridge = std::make_unique<velmora::GuiBrowserBridge>(*context, owner.get(), &prompts);
        bridge->SetDesktopOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        context->Web().bridge = bridge.get();
    }

    void TearDown() override
    {
        if (context)
            context->Web().cancelled = true;
        worker.reset(); // joins
        bridge.reset();
        owner.reset();
        context.reset();
        sim->ClearFaults();
    }

    // Runs work on a worker thread, as the program's long actions run.
    void StartWorker(std::function<void()> work)
    {
        if (!worker)
            worker = std::make_unique<velmora::ActionWorker>();
        ASSERT_TRUE(worker->Start(std::move(work)));
    }
    // Waits for the worker's end, handling GUI events meanwhile.
    bool WorkerDone(int ms = kBrowserMs)
    {
        return WaitFor([this] { return !worker->IsRunning(); }, ms);
    }

    // The login window once it has loaded a page (its save button comes on
    // with the first finished load).
    velmora::LoginWindow *LoadedLoginWindow(int ms = kBrowserMs)
    {
        (void)WaitFor(
            [this] {
                velmora::LoginWindow *w = bridge->CurrentLoginWindow();
                return w && !w->IsLoading() && w->SaveAndExitButton()->isEnabled();
            },
            ms);
        velmora::LoginWindow *w = bridge->CurrentLoginWindow();
        return w && w->SaveAndExitButton()->isEnabled() ? w : nullptr;
    }

    // Runs a script in the page and waits for its answer.
    static QVariant RunScript(QWebEnginePage *page, const QString &script, int ms = kBrowserMs)
    {
        auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        page->runJavaScript(script, [answer](const QVariant &value) {
            answer->first = true;
            answer->second = value;
        });
        (void)WaitFor([answer] { return answer->first; }, ms);
        return answer->second;
    }

    // Loads an address in the view and waits for the load to end.
    static bool Load(QWebEngineView *view, const QString &address, int ms = kBrowserMs)
    {
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        view->load(QUrl(address));
        return finished.wait(ms) || finished.count() > 0;
    }

    static QString Location(QWebEngineView *view) { return view->url().toString(QUrl::FullyEncoded); }

    static QString Landing() { return sim->RulesBase() + QStringLiteral("kavrel/landing.htm"); }
    static QString LoginPage() { return sim->Host(2) + QStringLiteral("/member/login.jhtml"); }

    RecordingPrompts prompts;
    QList<QUrl> opened;
    std::unique_ptr<velmora::ProgramState> context;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<velmora::GuiBrowserBridge> bridge;
    std::unique_ptr<velmora::ActionWorker> worker;
};
