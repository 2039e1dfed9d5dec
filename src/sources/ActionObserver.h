#pragma once

#include <QString>

namespace velmora {

// What a long action shows in the main window while it runs. The GUI
// forwards the calls to its own thread; the CLI prints what matters; the
// defaults do nothing.
class ActionObserver
{
public:
    virtual ~ActionObserver() = default;
    // The notice panel "正在启动中，请稍候..." shown while credentials are probed.
    virtual void SetNoticeVisible(bool) {}
};

} // namespace velmora
