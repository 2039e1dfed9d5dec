#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

class QToolButton;
class QWidget;

namespace velmora {

// What the caption style makes of a window size (in pixels): the size the
// window must take and, for style 2, the outline of its visible region.
struct WindowShape
{
    QSize size;
    bool clipped = false; // false: the window keeps its full rectangle
    QPolygon outline;
};

// Style 2 clips the top corners (3 px diagonally on the left, 3 across and
// 4 down on the right) and keeps the window at least 4444 x 2222 twips.
WindowShape ShapeForSize(const QSize &pixels, int style);

// Draws a frameless window's caption bar and borders from one picture, the
// skin file: the top strip of the picture, its ends kept and its middle
// stretched, becomes the caption bar; the picture's left, right and bottom
// edges become the three border pieces. The caption shows the window title,
// a minimise and a close button, and drags the window.
//
// Without a skin the window is left alone and keeps its system frame.
class WindowSkin : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCaptionHeight = 28;
    static constexpr int kBorderWidth = 4;
    static constexpr int kDefaultStyle = 2;

    explicit WindowSkin(QWidget *window);

    // True when the file loads as a picture; the window then turns frameless
    // and is drawn from it. A file that does not load changes nothing.
    bool Load(const QString &path);
    bool IsLoaded() const { return !m_picture.isNull(); }

    // The caption style: 2 (the default) clips the window's corners and
    // keeps a minimum size, 1 hides the border pieces.
    int Style() const { return m_style; }
    void SetStyle(int style);
    bool BordersVisible() const { return m_style != 1; }

    // Room that the caption bar and the borders take from the window.
    QMargins Margins() const;
    QRect CaptionRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Paint();
    void ApplyShape();
    void PlaceButtons();

    QWidget *m_window;
    QImage m_picture;
    QColor m_captionText;
    int m_style = kDefaultStyle;
    QToolButton *m_minimise = nullptr;
    QToolButton *m_close = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace velmora
