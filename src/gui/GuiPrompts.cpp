#include "gui/GuiPrompts.h"

#include "gui/GuiLog.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

namespace velmora {

void RunOnGuiThread(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

QWidget *GuiPrompts::Parent() const
{
    // Over the window the seller works in (the watermark window, say), so
    // that a message does not send that window behind the main one.
    QWidget *active = QApplication::activeWindow();
    return active ? active : m_owner.data();
}

void GuiPrompts::Message(const QString &text)
{
    // The program's messages are what a user reports when something went
    // wrong (an upload file that could not be made, items that failed), so
    // each one is kept.
    qCInfo(lcGui).noquote() << "message:" << text;
    RunOnGuiThread([&] { QMessageBox::information(Parent(), QString(), text, QMessageBox::Ok); });
}

bool GuiPrompts::Question(const QString &text)
{
    bool ok = false;
    RunOnGuiThread([&] {
        ok = QMessageBox::question(Parent(), QString(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                   QMessageBox::Ok)
            == QMessageBox::Ok;
    });
    qCInfo(lcGui).noquote() << "question:" << text << (ok ? "-> OK" : "-> Cancel");
    return ok;
}

QString GuiPrompts::OpenFileName(const QString &filter, const QString &startPath)
{
    QString name;
    RunOnGuiThread([&] { name = QFileDialog::getOpenFileName(Parent(), QString(), startPath, filter); });
    return name;
}

QString GuiPrompts::SaveFileName(const QString &filter, const QString &startPath)
{
    QString name;
    RunOnGuiThread([&] { name = QFileDialog::getSaveFileName(Parent(), QString(), startPath, filter); });
    return name;
}

bool GuiPrompts::ChooseColor(unsigned &rgb)
{
    bool chosen = false;
    RunOnGuiThread([&] {
        const QColor color = QColorDialog::getColor(QColor::fromRgb(rgb & 0xFFFFFF), Parent());
        if (color.isValid()) {
            rgb = color.rgb() & 0xFFFFFF;
            chosen = true;
        }
    });
    return chosen;
}

} // namespace velmora
