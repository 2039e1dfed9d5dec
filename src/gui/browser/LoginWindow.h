#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace velmora {

class ProgramState;
class UserPrompts;

// The login window, Form4: an embedded browser in which the user logs in to
// the marketplace or answers its captcha. It opens on the hand-off address
// and, when it closes, leaves the page it showed and its cookie in the
// hand-off values for the worker that waits on them.
class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;
    // Above this many openings in one run the window warns that pop-ups no
    // longer help.
    static constexpr int kUsefulOpenings = 9;

    // prompts answers the window's message and question; without one they
    // go to message boxes. The profile must outlive the window.
    LoginWindow(ProgramState &state, QWebEngineProfile *profile, UserPrompts *prompts,
                QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The opening steps: the browser goes to HandOff.Address (or the login
    // page when it is blank), the opening is counted, and the window shows
    // without blocking anything else.
    void Open();

    QWebEngineView *Browser() const { return m_browser; }
    // Whether the browser is still loading a page.
    bool IsLoading() const { return m_loading; }
    // Whether the closing steps have run.
    bool IsFinished() const { return m_finished; }

    QPushButton *BackButton() const { return m_back; }
    QPushButton *ForwardButton() const { return m_forward; }
    QPushButton *ReloadButton() const { return m_reload; }
    QPushButton *StopButton() const { return m_stop; }
    QPushButton *SwitchAccountButton() const { return m_switchAccount; }
    QPushButton *SaveAndExitButton() const { return m_saveAndExit; }

signals:
    // The closing steps are done: HandOff.State is Done.
    void Finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString StartAddress() const;
    void GoTo(const QString &address);
    void OnLoadFinished();
    void SaveAndExit();
    void Finish();
    void Message(const QString &text);
    bool Question(const QString &text);

    ProgramState &m_state;
    UserPrompts *m_prompts;
    QLabel *m_note = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_forward = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_switchAccount = nullptr;
    QPushButton *m_saveAndExit = nullptr;
    QWebEngineView *m_browser = nullptr;
    bool m_loading = false;
    bool m_loadedOnce = false;
    bool m_finished = false;
    // Cookie answers that arrive after the window closed are dropped; the
    // one read at closing is the last word.
    std::shared_ptr<bool> m_closed;
};

} // namespace velmora
