#pragma once

#include "app/AppContext.h"
#include "web/BrowserBridge.h"

#include <QMainWindow>

#include <memory>

namespace velmora {

// The main window, TestOCX_new. It owns the program-wide values.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(const QString &appFolder, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppContext &Context() { return m_context; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AppContext m_context;
    NoBrowserBridge m_bridge;
};

} // namespace velmora
