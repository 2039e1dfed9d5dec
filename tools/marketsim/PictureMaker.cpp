/*
 * Draws a fixed striped picture for each name and encodes it as JPEG, PNG or GIF. draw hashes the
 * name with MD5 and takes three colours, a stripe pattern and a band width from set bytes of the
 * digest. picture draws at the default size, scales only when a valid, different size is asked
 * for, and encodes. It then caches the bytes keyed by name, format and size.
 */
#include "PictureMaker.h"

#include "GifWriter.h"

#include <QBuffer>
#include <QCryptographicHash>

namespace {

QRgb colourFrom(const QByteArray &hash, int at)
{
    // Keep colours away from the extremes so stripes stay distinguishable.
    auto channel = [&](int i) { return 40 + static_cast<unsigned char>(hash[(at + i) % hash.size()]) % 176; };
    // Each channel is 40 plus a byte modulo 176, so it falls in 40..215. The index wraps around
    // the 16-byte digest, so at=6 reads bytes 6, 7 and 8.
    return qRgb(channel(0), channel(1), channel(2));
}

} // namespace

QImage PictureMaker::draw(const QString &name, QSize size)
{
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    const QRgb colours[3] = {colourFrom(hash, 0), colourFrom(hash, 3), colourFrom(hash, 6)};
    // The pattern is one of four kinds (0..3), and the band width is 12 to 51 pixels.
    const int pattern = static_cast<unsigned char>(hash[9]) % 4;
    const int band = 12 + static_cast<unsigned char>(hash[10]) % 40;

    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            int stripe = 0;
            switch (pattern) {
            case 0: stripe = y / band; break;                      // horizontal stripes
            case 1: stripe = x / band; break;                      // vertical stripes
            case 2: stripe = (x + y) / band; break;                // diagonal stripes
            default: stripe = x / band + y / band; break;          // blocks
            }
            // Stripe numbers cycle through the three colours. With horizontal stripes and a band
            // of 20, rows 0–19 get colour 0, rows 20–39 colour 1, rows 40–59 colour 2, and row 60
            // starts over.
            line[x] = colours[stripe % 3];
        }
    }
    return image;
}

QByteArray PictureMaker::encode(const QImage &image, Format format)
{
    if (format == Format::Gif)
        return GifWriter::write(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is saved at quality 90; a failed save returns an empty array instead of partial bytes.
    const bool saved = format == Format::Jpeg ? image.save(&buffer, "JPEG", 90) : image.save(&buffer, "PNG");
    return saved ? bytes : QByteArray();
}

QByteArray PictureMaker::picture(const QString &name, Format format, QSize size)
{
    // The size is part of the key, so one name at two sizes is cached twice; an invalid default
    // QSize appears as "-1x-1".
    const QString key = QStringLiteral("%1|%2|%3x%4").arg(name).arg(int(format)).arg(size.width()).arg(size.height());
    if (const QByteArray *cached = m_cache.object(key))
        return *cached;
    QImage image = draw(name);
    // The picture is always drawn at DefaultSide first, so any other size comes from scaling and
    // ignores the aspect ratio.
    if (size.isValid() && size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = encode(image, format);
    // Empty results are not cached, so a failed encode is tried again next time. The cost is the
    // byte count, at least 1, against the 64 MiB cache limit.
    if (!bytes.isEmpty())
        m_cache.insert(key, new QByteArray(bytes), qMax<qsizetype>(1, bytes.size()));
    return bytes;
}
