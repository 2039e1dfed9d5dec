/*
 * Paints a frameless window from one skin picture and runs its caption bar. Load converts the
 * picture and picks black or white caption text from the caption strip. On the first load it also
 * makes the window frameless, installs the skin as the window's event filter and creates the two
 * caption buttons. Each load or style change then resets the margins, the button positions and the
 * window mask. The event filter does the rest: it paints the skin before the window's own
 * painting, reshapes on resize, repaints the caption on a title change and drags the window from
 * the caption.
 */
#include "gui/WindowSkin.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace velmora {

namespace {

// With integer division the minimums come to 4444 / 15 = 296 by 2222 / 15 = 148 pixels.
constexpr int kTwipsPerPixel = 15;
constexpr int kMinimumWidthTwips = 4444;
constexpr int kMinimumHeightTwips = 2222;
// The ends of the caption strip (rounded corners, a logo) keep their width;
// only the middle is stretched.
constexpr int kCaptionEndWidth = 40;
constexpr int kButtonWidth = 26;
constexpr int kButtonHeight = 22;

} // namespace

// Any style other than 2 returns the size unchanged and unclipped. Under style 2 a side at or
// below the minimum is set to it: a 200-pixel width is 3000 twips, not above 4444, so it becomes
// 296.
WindowShape ShapeForSize(const QSize &pixels, int style)
{
    WindowShape shape;
    shape.size = pixels;
    if (style != 2)
        return shape;

    if (pixels.width() * kTwipsPerPixel <= kMinimumWidthTwips)
        shape.size.setWidth(kMinimumWidthTwips / kTwipsPerPixel);
    if (pixels.height() * kTwipsPerPixel <= kMinimumHeightTwips)
        shape.size.setHeight(kMinimumHeightTwips / kTwipsPerPixel);

    const int w = shape.size.width();
    const int h = shape.size.height();
    shape.clipped = true;
    shape.outline << QPoint(0, h) << QPoint(0, 3) << QPoint(3, 0) << QPoint(w - 3, 0)
                  << QPoint(w, 4) << QPoint(w, h) << QPoint(0, h);
    return shape;
}

// Parented to the window, the skin is destroyed with it, so the unguarded m_window stays valid for
// the skin's life.
WindowSkin::WindowSkin(QWidget *window) : QObject(window), m_window(window) {}

bool WindowSkin::Load(const QString &path)
{
    QImage picture;
    // The skin file has its own extension; the reader knows the picture by
    // its content.
    if (!picture.load(path) || picture.isNull())
        return false;
    // Read before m_picture is replaced, so only the first successful load makes the window
    // frameless and creates the buttons; later loads only restyle them.
    const bool firstLoad = m_picture.isNull();
    m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const QRect strip(0, 0, m_picture.width(), std::min(m_picture.height(), kCaptionHeight));
    // Smoothly scaling the caption strip to one pixel gives its average colour; a picture shorter
    // than the caption uses its whole height.
    const QColor average = m_picture.copy(strip).scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    // A strip whose lightness (0 to 255) is above 140 gets black text, any other gets white; the
    // button style sheets below take the same colour.
    m_captionText = average.lightness() > 140 ? QColor(Qt::black) : QColor(Qt::white);

    if (firstLoad) {
        // Changing the window flags hides a visible window, so visibility is saved here and
        // restored once the buttons exist.
        const bool wasVisible = m_window->isVisible();
        m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                                 | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        m_window->installEventFilter(this);

        m_minimise = new QToolButton(m_window);
        m_minimise->setObjectName(QStringLiteral("SkinMinimiseButton"));
        m_minimise->setText(QStringLiteral("–"));
        m_minimise->setToolTip(QStringLiteral("最小化"));
        connect(m_minimise, &QToolButton::clicked, m_window, &QWidget::showMinimized);

        m_close = new QToolButton(m_window);
        m_close->setObjectName(QStringLiteral("SkinCloseButton"));
        m_close->setText(QStringLiteral("×"));
        m_close->setToolTip(QStringLiteral("关闭"));
        connect(m_close, &QToolButton::clicked, m_window, &QWidget::close);

        for (QToolButton *button : {m_minimise, m_close}) {
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setCursor(Qt::ArrowCursor);
            button->resize(kButtonWidth, kButtonHeight);
            button->show();
        }
        if (wasVisible)
            m_window->show();
    }
    const QString textColour = m_captionText.name();
    for (QToolButton *button : {m_minimise, m_close}) {
        button->setStyleSheet(QStringLiteral(
            "QToolButton { color: %1; border: none; background: transparent; font-size: 14pt; }"
            "QToolButton:hover { background: rgba(128, 128, 128, 90); }").arg(textColour));
    }
    // Margins keep the window's layout clear of the caption and borders; the button positions and
    // mask depend on the border style, so they are redone after it.
    m_window->setContentsMargins(Margins());
    PlaceButtons();
    ApplyShape();
    m_window->update();
    return true;
}

void WindowSkin::SetStyle(int style)
{
    m_style = style;
    if (!IsLoaded())
        return;
    m_window->setContentsMargins(Margins());
    PlaceButtons();
    ApplyShape();
    m_window->update();
}

QMargins WindowSkin::Margins() const
{
    if (!IsLoaded())
        return QMargins();
    // Style 1 takes only the caption height, QMargins(0, 28, 0, 0); any other style takes
    // QMargins(4, 28, 4, 4).
    const int border = BordersVisible() ? kBorderWidth : 0;
    return QMargins(border, kCaptionHeight, border, border);
}

QRect WindowSkin::CaptionRect() const
{
    if (!IsLoaded())
        return QRect();
    return QRect(0, 0, m_window->width(), kCaptionHeight);
}

bool WindowSkin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !IsLoaded())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Paint:
        // The window paints nothing of its own behind its controls, so the
        // skin goes first and the window's paint handler follows.
        Paint();
        // Not consumed, so the window's own paint handler runs after the skin.
        break;
    case QEvent::Resize:
        // If ApplyShape raises the window to the style-2 minimum, the resize sends another Resize
        // event. That second pass finds the size already allowed and only resets the mask.
        ApplyShape();
        PlaceButtons();
        break;
    case QEvent::WindowTitleChange:
        m_window->update(CaptionRect());
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !CaptionRect().contains(mouse->position().toPoint()))
            break;
        // The window manager moves the window where it can; elsewhere we
        // follow the mouse ourselves.
        QWindow *handle = m_window->windowHandle();
        if (handle && handle->startSystemMove())
            return true;
        m_dragging = true;
        // The offset from the frame's top-left corner to the press point stays fixed during the
        // drag, so each move puts the frame at the mouse position minus it.
        m_dragOffset = mouse->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_window->move(mouse->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowSkin::Paint()
{
    QPainter painter(m_window);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = m_window->width();
    const int h = m_window->height();
    const int pw = m_picture.width();
    const int ph = m_picture.height();

    // Caption bar from the top strip: both ends at their own width, the
    // middle stretched between them.
    const int stripHeight = std::min(ph, kCaptionHeight);
    // Each kept end is the smallest of 40, a third of the picture width and half the window width.
    // A 90-pixel picture in a 500-pixel window gives min(40, 30, 250) = 30: 30 columns at each end
    // and the picture's middle 30 stretched over 440 pixels.
    const int end = std::min({kCaptionEndWidth, pw / 3, w / 2});
    if (end > 0) {
        painter.drawImage(QRect(0, 0, end, kCaptionHeight), m_picture, QRect(0, 0, end, stripHeight));
        painter.drawImage(QRect(w - end, 0, end, kCaptionHeight), m_picture, QRect(pw - end, 0, end, stripHeight));
        painter.drawImage(QRect(end, 0, w - 2 * end, kCaptionHeight), m_picture,
                          QRect(end, 0, pw - 2 * end, stripHeight));
    } else {
        painter.drawImage(QRect(0, 0, w, kCaptionHeight), m_picture, QRect(0, 0, pw, stripHeight));
    }

    // Border pieces from the picture's edges below the caption strip (or
    // from the whole picture when it is no taller than the strip).
    if (BordersVisible()) {
        // A picture taller than the caption takes its border pieces from the rows below the strip;
        // a shorter one reuses all its rows.
        const int bodyTop = ph > kCaptionHeight ? kCaptionHeight : 0;
        const int bodyHeight = ph - bodyTop;
        const int edge = std::min(kBorderWidth, pw);
        const int bottomEdge = std::min(kBorderWidth, bodyHeight);
        // The side pieces run down to the window's bottom, and the bottom piece, drawn last across
        // the full width, covers their lowest 4 pixels.
        const int sideHeight = h - kCaptionHeight;
        painter.drawImage(QRect(0, kCaptionHeight, kBorderWidth, sideHeight), m_picture,
                          QRect(0, bodyTop, edge, bodyHeight));
        painter.drawImage(QRect(w - kBorderWidth, kCaptionHeight, kBorderWidth, sideHeight), m_picture,
                          QRect(pw - edge, bodyTop, edge, bodyHeight));
        painter.drawImage(QRect(0, h - kBorderWidth, w, kBorderWidth), m_picture,
                          QRect(0, ph - bottomEdge, pw, bottomEdge));
    }

    // The title, left-aligned, clear of the buttons.
    QFont font = m_window->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_captionText);
    const int textRight = m_minimise ? m_minimise->x() - 4 : w - 8;
    // A very narrow window gives a negative width, clamped to zero, which elides the whole title.
    const QRect textRect(10, 0, std::max(0, textRight - 10), kCaptionHeight);
    const QString title = painter.fontMetrics().elidedText(m_window->windowTitle(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
}

void WindowSkin::ApplyShape()
{
    const WindowShape shape = ShapeForSize(m_window->size(), m_style);
    if (shape.size != m_window->size())
        m_window->resize(shape.size);
    // The outline follows the size the window really has now.
    const WindowShape now = ShapeForSize(m_window->size(), m_style);
    if (now.clipped)
        m_window->setMask(QRegion(now.outline, Qt::WindingFill));
    else
        m_window->clearMask();
}

void WindowSkin::PlaceButtons()
{
    if (!m_close)
        return;
    const int top = (kCaptionHeight - kButtonHeight) / 2;
    // The buttons sit 2 pixels inside the right border. In a 500-pixel bordered window, right is
    // 494, close is at 468 and minimise at 494 - 52 - 2 = 440.
    const int right = m_window->width() - (BordersVisible() ? kBorderWidth : 0) - 2;
    m_close->move(right - kButtonWidth, top);
    m_minimise->move(right - 2 * kButtonWidth - 2, top);
    m_close->raise();
    m_minimise->raise();
}

} // namespace velmora
