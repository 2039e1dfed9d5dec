#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace velmora {

namespace {
// The window's design sizes are in twips, 15 to a pixel.
constexpr int kTwipsPerPixel = 15;
}

MainWindow::MainWindow(const QString &appFolder, QWidget *parent)
    : QMainWindow(parent), m_context(appFolder)
{
    setObjectName(QStringLiteral("TestOCX_new"));
    setWindowTitle(QStringLiteral("Velmorav4.0"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(12105 / kTwipsPerPixel, 8730 / kTwipsPerPixel);
    m_context.Web().bridge = &m_bridge;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_context.Web().cancelled = true;
    event->accept();
}

} // namespace velmora
