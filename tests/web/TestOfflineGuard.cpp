#include "ProgramRun.h"
#include "web/WebClient.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Under the offline guard the web client refuses every host outside the
// loopback range before anything is sent. The guard is read once per
// process, so the check runs in a child process of this test.
TEST(OfflineGuard, RefusesHostsOutsideLoopback)
{
    if (qEnvironmentVariableIsSet("VELMORA_GUARD_CHILD")) {
        velmora::WebContext context;
        context.config.limits.LongWaitMs = 200;
        velmora::WebClient web(context);
        const QList<velmora::FetchResult> answers = web.FetchPages(
            {QStringLiteral("http://example.com/"), QStringLiteral("http://93.184.216.34/"),
             QStringLiteral("http://[2001:db8::1]/")},
            velmora::WaitMode::Long, 3, velmora::PageText::Utf8);
        for (const velmora::FetchResult &answer : answers) {
            EXPECT_TRUE(answer.text.isEmpty());
            EXPECT_EQ(answer.failure, velmora::FetchFailure::RefusedAddress);
        }
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_OFFLINE_GUARD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VELMORA_GUARD_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmora.web.debug=true"));
    const ProgramRun child = RunProgram(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--gtest_filter=OfflineGuard.RefusesHostsOutsideLoopback")},
                                        30000, environment);
    EXPECT_EQ(child.exitCode, 0) << child.out.toStdString();
    // Refused at once, never sent.
    const QString log = QString::fromUtf8(child.err);
    EXPECT_EQ(log.count(QStringLiteral("refused address")), 3) << log.toStdString();
}

// ctest gives every test the guard (tests/CMakeLists.txt), so a plain ctest
// run is as safe as scripts/test.
TEST(OfflineGuard, IsOnWhereverCtestRunsTheTests)
{
    EXPECT_EQ(qgetenv("VELMORA_OFFLINE_GUARD"), QByteArray("1"));
}
