#pragma once

#include "core/UserPrompts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmora {

// Message boxes and dialogs for the operations. The worker calls these from
// its own thread; each call waits while the GUI thread shows the box.
class GuiPrompts : public UserPrompts
{
public:
    explicit GuiPrompts(QWidget *owner) : m_owner(owner) {}

    void Message(const QString &text) override;
    bool Question(const QString &text) override;
    QString OpenFileName(const QString &filter, const QString &startPath) override;
    QString SaveFileName(const QString &filter, const QString &startPath) override;
    bool ChooseColor(unsigned &rgb) override;

private:
    QWidget *Parent() const;

    QPointer<QWidget> m_owner;
};

// Runs a piece of GUI work on the GUI thread and waits for it, or runs it at
// once when already there.
void RunOnGuiThread(const std::function<void()> &work);

} // namespace velmora
