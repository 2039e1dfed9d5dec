#include "gui/MainWindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

TEST(MainWindow, OpensWithItsNameCaptionAndSize)
{
    QTemporaryDir folder;
    MainWindow window(folder.path());
    window.show();
    EXPECT_EQ(window.objectName(), QStringLiteral("TestOCX_new"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmorav4.0"));
    // 12105 x 8730 twips at 15 twips to a pixel.
    EXPECT_EQ(window.size(), QSize(807, 582));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.Context().RulesBase, QStringLiteral("https://rules.velmora.example/soft/"));
}

TEST(MainWindow, ClosingEndsTheRequestsInFlight)
{
    QTemporaryDir folder;
    MainWindow window(folder.path());
    window.show();
    EXPECT_FALSE(window.Context().Web().cancelled.load());
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.Context().Web().cancelled.load());
}

int main(int argc, char **argv)
{
    // Widget tests never need a display (test discovery runs them too).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
