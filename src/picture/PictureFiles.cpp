#include "picture/PictureFiles.h"

#include "core/Numbers.h"
#include "core/RegularFile.h"
#include "core/TextHelpers.h"
#include "picture/PictureLog.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace velmora {

namespace {

// Random access to a file's bytes, read a small block at a time: the size
// test runs on every picture of an export and must not read picture data.
class HeaderBytes
{
public:
    explicit HeaderBytes(const QString &path) : m_file(path)
    {
        if (m_file.open(QIODevice::ReadOnly))
            m_size = m_file.size();
    }

    qint64 Size() const { return m_size; }

    // The byte at pos, or -1 outside the file.
    int At(qint64 pos)
    {
        if (pos < 0 || pos >= m_size)
            return -1;
        if (pos < m_blockStart || pos >= m_blockStart + m_block.size()) {
            m_blockStart = pos;
            if (!m_file.seek(pos)) {
                m_block.clear();
                return -1;
            }
            m_block = m_file.read(kBlockSize);
            if (m_block.isEmpty())
                return -1;
        }
        return static_cast<unsigned char>(m_block.at(pos - m_blockStart));
    }

    // Two bytes, the low one first; -1 when either is outside the file.
    int LowFirst(qint64 pos) { return Pair(At(pos), At(pos + 1)); }
    int HighFirst(qint64 pos) { return Pair(At(pos + 1), At(pos)); }

private:
    static constexpr qint64 kBlockSize = 512;

    static int Pair(int low, int high) { return low < 0 || high < 0 ? -1 : low | (high << 8); }

    QFile m_file;
    qint64 m_size = 0;
    QByteArray m_block;
    qint64 m_blockStart = 0;
};

struct PixelSize
{
    int width = 0;
    int height = 0;
};

// Two header values; a size whose bytes lie past the end counts as unknown.
PixelSize SizeOf(int width, int height)
{
    return width < 0 || height < 0 ? PixelSize() : PixelSize{width, height};
}

// The first start-of-frame marker (baseline, extended, progressive or
// lossless) found by walking the segments from offset 2. Every step moves
// forward, so the walk ends.
PixelSize JpegSize(HeaderBytes &bytes)
{
    constexpr int kMarker = 255;
    qint64 pos = 2;
    while (pos < bytes.Size()) {
        while (pos < bytes.Size() && !(bytes.At(pos) == kMarker && bytes.At(pos + 1) >= 0
                                       && bytes.At(pos + 1) != kMarker))
            ++pos;
        const qint64 code = pos + 1;
        const int marker = bytes.At(code);
        const int length = bytes.HighFirst(code + 1);
        if (marker < 0 || length < 0)
            return PixelSize();
        if (marker >= 192 && marker <= 195)
            return SizeOf(bytes.HighFirst(code + 6), bytes.HighFirst(code + 4));
        pos = code + length + 1;
    }
    return PixelSize();
}

PixelSize HeaderPixelSize(HeaderBytes &bytes)
{
    const int b0 = bytes.At(0);
    const int b1 = bytes.At(1);
    const int b2 = bytes.At(2);
    if (b0 == 66 && b1 == 77)
        return SizeOf(bytes.LowFirst(18), bytes.LowFirst(22));
    if (b0 == 71 && b1 == 73 && b2 == 70)
        return SizeOf(bytes.LowFirst(6), bytes.LowFirst(8));
    if (b0 == 255 && b1 == 216 && b2 == 255)
        return JpegSize(bytes);
    if (b0 == 0 && b1 == 0 && b2 == 1)
        return SizeOf(bytes.At(6), bytes.At(7));
    if (b0 == 215 && b1 == 205 && b2 == 198)
        return SizeOf(bytes.LowFirst(314), bytes.LowFirst(312));
    return PixelSize();
}

// length / 1024 in hundredths, rounded half up.
qint64 KilobyteHundredths(qint64 length)
{
    return (length * 100 * 2 + 1024) / (2 * 1024);
}

// length / 1024 as "#####.##".
QString KilobyteText(qint64 length)
{
    const qint64 hundredths = KilobyteHundredths(length);
    const qint64 whole = hundredths / 100;
    QString fraction = QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return (whole == 0 ? QString() : QString::number(whole)) + QLatin1Char('.') + fraction;
}

// A number of the size text above the limit; nothing when it is no number.
std::optional<bool> Above(QStringView text, int limit)
{
    const std::optional<Decimal> number = Decimal::Parse(text);
    if (!number)
        return std::nullopt;
    return number->Compare(Decimal::FromInt(limit)) > 0;
}

} // namespace

bool IsPictureName(const QString &text, const QString &trackerHost)
{
    if (IsBlank(text) || text.contains(QLatin1String("tongji")))
        return false;
    if (!IsBlank(trackerHost) && text.contains(trackerHost))
        return false;
    const QStringView ending = QStringView(text).right(4);
    for (const char *kind : {".jpg", ".png", ".gif", "jpeg", ".bmp"}) {
        if (ending.contains(QLatin1String(kind)))
            return true;
    }
    return false;
}

bool CanLoadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

bool PictureDecodes(const QString &path)
{
    QFile file;
    if (OpenRegularFile(file, path) || file.size() > kMaxDecodedPictureBytes)
        return false;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!reader.canRead() || size.isEmpty())
        return false;
    // Every pixel is still read; only the result is small (the JPEG reader
    // decodes at a reduced scale outright).
    constexpr int kProbeSide = 64;
    if (size.width() > kProbeSide || size.height() > kProbeSide)
        reader.setScaledSize(size.scaled(kProbeSide, kProbeSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

QString PictureSizeText(const QString &path)
{
    HeaderBytes bytes(path);
    const PixelSize size = HeaderPixelSize(bytes);
    return QString::number(size.width) + QStringLiteral(" ×") + QString::number(size.height) + QStringLiteral(" (")
        + KilobyteText(bytes.Size()) + QStringLiteral(" KB)");
}

bool PictureTooLarge(const QString &path, const QString &trackerHost)
{
    if (!IsPictureName(path, trackerHost))
        return false;
    const QString text = PictureSizeText(path);
    if (IsBlank(text))
        return false;
    const qsizetype times = text.indexOf(u'×');
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.indexOf(u')');
    if (times < 0 || open <= times || close <= open)
        return false;
    const QStringView view(text);
    const bool tooWide = Above(view.left(times), kStampablePixels).value_or(false);
    if (Above(view.mid(times + 1, open - times - 1), kStampablePixels).value_or(false))
        return true;
    const QString size = view.mid(open + 1, close - open - 1).toString().remove(QLatin1String("KB"));
    const std::optional<bool> tooHeavy = Above(size, kStampableKilobytes);
    return tooWide || tooHeavy.value_or(false);
}

bool TooLargeToStamp(const QString &path, const QString &trackerHost)
{
    if (PictureTooLarge(path, trackerHost))
        return true;
    if (KilobyteHundredths(QFileInfo(path).size()) > qint64(kStampableKilobytes) * 100)
        return true;
    // The decoder reads the size from the header, whatever the format.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    return size.width() > kStampablePixels || size.height() > kStampablePixels;
}

bool SaveJpeg(const QImage &picture, const QString &path, int quality)
{
    if (picture.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPicture) << "cannot write" << path << file.errorString();
        return false;
    }
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(picture)) {
        qCWarning(lcPicture) << "JPEG not written:" << path << writer.errorString();
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velmora
