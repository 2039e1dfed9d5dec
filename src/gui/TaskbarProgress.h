#pragma once

#include <QString>

#include <optional>

class QDBusMessage;

namespace velmora {

// The percentage on the program's entry in the taskbar or dock, where the
// desktop reads the launcher entry signals that Unity introduced (KDE
// Plasma's task manager, Ubuntu's dock, Dash to Dock, Plank, ...). Desktops
// that do not read them, a session without a D-Bus session bus (a terminal,
// CI) and builds without Qt D-Bus show nothing, and nothing fails.
class TaskbarProgress
{
public:
    // The desktop entry that the installed program comes with.
    static constexpr const char *kDesktopEntry = "org.velmora.Velmora.desktop";

    explicit TaskbarProgress(const QString &desktopEntry = QString::fromLatin1(kDesktopEntry));

    // fraction from 0 to 1; sent only when the whole percentage changes.
    void Show(double fraction);
    // Takes the percentage off the entry.
    void Hide();
    // True when a session bus was there to send to.
    bool Reachable() const;

    // The signal that tells the dock: the entry's "application://" address
    // and its progress, or no progress to show at all.
    static QDBusMessage UpdateSignal(const QString &desktopEntry, std::optional<double> fraction);

private:
    void Send(std::optional<double> fraction);

    QString m_desktopEntry;
    int m_lastPercent = -1;
};

} // namespace velmora
