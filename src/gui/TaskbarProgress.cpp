/*
 * Sends launcher entry Update signals on the D-Bus session bus so that a dock can show a
 * percentage on the program's entry. Show and Hide remember the last whole percentage sent, so
 * repeated calls that land on the same percent send nothing, and Send drops the signal when no
 * session bus is connected.
 */
#include "gui/TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Any path of ours will do: the dock goes by the application address.
const char *const kSignalPath = "/org/velmora/Velmora/LauncherEntry";
const char *const kLauncherInterface = "com.canonical.Unity.LauncherEntry";
const char *const kUpdateMember = "Update";

} // namespace

TaskbarProgress::TaskbarProgress(const QString &desktopEntry) : m_desktopEntry(desktopEntry) {}

QDBusMessage TaskbarProgress::UpdateSignal(const QString &desktopEntry, std::optional<double> fraction)
{
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(kSignalPath),
                                                      QString::fromLatin1(kLauncherInterface),
                                                      QString::fromLatin1(kUpdateMember));
    QVariantMap properties;
    // With no fraction, 0 is sent with progress-visible false, which takes the bar off; a given
    // fraction is clamped to 0..1.
    properties.insert(QStringLiteral("progress"), std::clamp(fraction.value_or(0.0), 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), fraction.has_value());
    message << QStringLiteral("application://") + desktopEntry << properties;
    return message;
}

bool TaskbarProgress::Reachable() const
{
    return QDBusConnection::sessionBus().isConnected();
}

void TaskbarProgress::Show(double fraction)
{
    // 0.257 gives 25, so a following 0.251 sends nothing; -1 means nothing is shown.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    Send(fraction);
}

void TaskbarProgress::Hide()
{
    // Hiding when nothing is shown sends no signal.
    if (m_lastPercent < 0)
        return;
    m_lastPercent = -1;
    Send(std::nullopt);
}

void TaskbarProgress::Send(std::optional<double> fraction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(UpdateSignal(m_desktopEntry, fraction));
}

} // namespace velmora
