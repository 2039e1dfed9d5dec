#include "gui/GuiPrompts.h"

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

void GuiPrompts::Message(const QString &text)
{
    RunOnGuiThread([&] { QMessageBox::information(m_owner, QString(), text, QMessageBox::Ok); });
}

bool GuiPrompts::Question(const QString &text)
{
    bool ok = false;
    RunOnGuiThread([&] {
        ok = QMessageBox::question(m_owner, QString(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                   QMessageBox::Ok)
            == QMessageBox::Ok;
    });
    return ok;
}

QString GuiPrompts::OpenFileName(const QString &filter, const QString &startPath)
{
    QString name;
    RunOnGuiThread([&] { name = QFileDialog::getOpenFileName(m_owner, QString(), startPath, filter); });
    return name;
}

QString GuiPrompts::SaveFileName(const QString &filter, const QString &startPath)
{
    QString name;
    RunOnGuiThread([&] { name = QFileDialog::getSaveFileName(m_owner, QString(), startPath, filter); });
    return name;
}

bool GuiPrompts::ChooseColor(unsigned &rgb)
{
    bool chosen = false;
    RunOnGuiThread([&] {
        const QColor color = QColorDialog::getColor(QColor::fromRgb(rgb & 0xFFFFFF), m_owner);
        if (color.isValid()) {
            rgb = color.rgb() & 0xFFFFFF;
            chosen = true;
        }
    });
    return chosen;
}

} // namespace velmora
