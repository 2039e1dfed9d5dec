#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

// Picture files made by the tests: headers written byte by byte where the
// size test is what matters, real pictures where they must decode.
namespace fixtures {

inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Zeros after the bytes up to length, so that a header can stand for a
// file of any size.
inline QByteArray PaddedTo(QByteArray bytes, qint64 length)
{
    if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), '\0'));
    return bytes;
}

inline void PutLowFirst(QByteArray &bytes, int at, int value)
{
    if (bytes.size() < at + 2)
        bytes.resize(at + 2, '\0');
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

inline QByteArray HighFirst(int value)
{
    return QByteArray(1, char((value >> 8) & 0xFF)) + QByteArray(1, char(value & 0xFF));
}

inline QByteArray BmpHeader(int width, int height)
{
    QByteArray bytes("BM");
    PutLowFirst(bytes, 18, width);
    PutLowFirst(bytes, 22, height);
    bytes.resize(54, '\0');
    return bytes;
}

inline QByteArray GifHeader(int width, int height)
{
    QByteArray bytes("GIF89a");
    PutLowFirst(bytes, 6, width);
    PutLowFirst(bytes, 8, height);
    return bytes;
}

// A JPEG marker segment: FF, code, length (counting itself), payload.
inline QByteArray Segment(int code, const QByteArray &payload)
{
    return QByteArray("\xFF", 1) + char(code) + HighFirst(int(payload.size()) + 2) + payload;
}

inline QByteArray FramePayload(int width, int height)
{
    return QByteArray(1, char(8)) + HighFirst(height) + HighFirst(width) + QByteArray("\x03\x01\x22\x00", 4);
}

// Start of image, an application segment, then a frame of the given code.
inline QByteArray JpegHeader(int frameCode, int width, int height)
{
    return QByteArray("\xFF\xD8", 2) + Segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14))
        + Segment(frameCode, FramePayload(width, height)) + Segment(0xDA, QByteArray(10, '\x01'))
        + QByteArray(20, '\x11') + QByteArray("\xFF\xD9", 2);
}

inline QByteArray IconHeader(int widthByte, int heightByte)
{
    QByteArray bytes("\0\0\1\0\1\0", 6);
    bytes += char(widthByte);
    bytes += char(heightByte);
    bytes.resize(22, '\0');
    return bytes;
}

inline QByteArray MetafileHeader(int width, int height)
{
    QByteArray bytes("\xD7\xCD\xC6\x9A", 4);
    PutLowFirst(bytes, 312, height);
    PutLowFirst(bytes, 314, width);
    return bytes;
}

// A GIF of one colour, written by hand (Qt reads GIF but cannot write it):
// 3-bit codes, a clear code before every two pixels so that the code width
// never grows.
inline QByteArray Gif(int width, int height, QRgb colour)
{
    QByteArray bytes("GIF89a");
    PutLowFirst(bytes, 6, width);
    PutLowFirst(bytes, 8, height);
    bytes += QByteArray("\x81\0\0", 3); // a table of four colours
    bytes += char(qRed(colour));
    bytes += char(qGreen(colour));
    bytes += char(qBlue(colour));
    bytes += QByteArray(9, '\0');
    bytes += char(0x2C);
    bytes += QByteArray(4, '\0');
    QByteArray size;
    PutLowFirst(size, 0, width);
    PutLowFirst(size, 2, height);
    bytes += size + QByteArray(1, '\0') + QByteArray(1, char(2));
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int pixel = 0; pixel < width * height; ++pixel) {
        if (pixel % 2 == 0)
            put(4); // clear
        put(0);
    }
    put(5); // end
    if (count > 0)
        data += char(bits & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        bytes += char(block.size());
        bytes += block;
    }
    bytes += QByteArray("\0;", 2);
    return bytes;
}

inline QImage Filled(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Distinct colours in every pixel, so that a lossy save shows its quality.
inline QImage Noisy(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            picture.setPixel(x, y, qRgb(seed >> 24, seed >> 16 & 0xFF, seed >> 8 & 0xFF));
        }
    }
    return picture;
}

} // namespace fixtures
