#include "GifWriter.h"

#include <QHash>

namespace {

constexpr int MinCodeSize = 8;
constexpr int ClearCode = 1 << MinCodeSize;  // 256
constexpr int EndCode = ClearCode + 1;        // 257
constexpr int FirstFreeCode = ClearCode + 2;  // 258
// The decoder widens its codes to 10 bits once its table reaches 512
// entries. It adds entries one code behind us, so clearing when our next
// free code reaches 511 keeps both sides at 9 bits with room to spare.
constexpr int ClearAt = 511;
constexpr int CodeBits = 9;

class BitPacker
{
public:
    void put(int code)
    {
        m_bits |= quint32(code) << m_count;
        m_count += CodeBits;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }

    QByteArray finish()
    {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        m_bits = 0;
        m_count = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

void putLe16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

} // namespace

QByteArray GifWriter::lzwBlocks(const QByteArray &indexes)
{
    BitPacker packer;
    QHash<quint32, int> table;  // (prefix code << 8 | next index) -> code
    int nextCode = FirstFreeCode;
    packer.put(ClearCode);

    int prefix = -1;
    for (char c : indexes) {
        const int k = static_cast<unsigned char>(c);
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const quint32 key = (quint32(prefix) << 8) | quint32(k);
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        packer.put(prefix);
        if (nextCode < ClearAt) {
            table.insert(key, nextCode++);
        } else {
            packer.put(ClearCode);
            table.clear();
            nextCode = FirstFreeCode;
        }
        prefix = k;
    }
    if (prefix >= 0)
        packer.put(prefix);
    packer.put(EndCode);
    const QByteArray data = packer.finish();

    // Data sub-blocks of at most 255 bytes, each led by its length.
    QByteArray blocks;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = qMin<qsizetype>(255, data.size() - at);
        blocks.append(char(n));
        blocks.append(data.constData() + at, n);
    }
    return blocks;
}

QByteArray GifWriter::write(const QImage &image)
{
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff)
        return {};
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    const QList<QRgb> colours = indexed.colorTable();
    if (indexed.isNull() || colours.isEmpty() || colours.size() > 256)
        return {};

    QByteArray out("GIF89a");
    putLe16(out, indexed.width());
    putLe16(out, indexed.height());
    // Global colour table of 256 entries, 8 bits per primary.
    out.append(char(0x80 | (7 << 4) | 7));
    out.append(char(0));  // background colour index
    out.append(char(0));  // no aspect ratio
    for (int i = 0; i < 256; ++i) {
        const QRgb rgb = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        out.append(char(qRed(rgb)));
        out.append(char(qGreen(rgb)));
        out.append(char(qBlue(rgb)));
    }

    // One image covering the whole screen, not interlaced, no local table.
    out.append(char(0x2c));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, indexed.width());
    putLe16(out, indexed.height());
    out.append(char(0));

    QByteArray pixels;
    pixels.reserve(qsizetype(indexed.width()) * indexed.height());
    for (int y = 0; y < indexed.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(indexed.constScanLine(y)), indexed.width());
    out.append(char(MinCodeSize));
    out.append(lzwBlocks(pixels));
    out.append(char(0));   // end of image data
    out.append(char(0x3b));  // trailer
    return out;
}
