#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

// Draws the pictures of the picture host. Each name gives its own picture,
// the same one every time, so a test can tell which picture it got.
class PictureMaker
{
public:
    enum class Format { Jpeg, Png, Gif };

    static constexpr int DefaultSide = 400;
    static constexpr int MaxSide = 1200;

    // The picture for a name at its full size.
    static QImage draw(const QString &name, QSize size = QSize(DefaultSide, DefaultSide));
    static QByteArray encode(const QImage &image, Format format);

    // Encoded picture, scaled to `size` when it is valid. Results are cached
    // since clients ask for the same pictures again and again.
    QByteArray picture(const QString &name, Format format, QSize size = QSize());

private:
    QCache<QString, QByteArray> m_cache{64 * 1024 * 1024};  // cost in bytes
};
