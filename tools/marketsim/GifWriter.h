#pragma once

#include <QByteArray>
#include <QImage>

// Qt reads GIF but cannot write it, and the picture host must serve GIF
// pictures too. This writes a single-frame GIF89a: Qt reduces the picture to
// at most 256 colours, and the pixels are LZW-coded with a clear code sent
// before the code table outgrows 9-bit codes, which keeps the coder simple
// at some cost in size.
class GifWriter
{
public:
    static QByteArray write(const QImage &image);

    // LZW-codes 8-bit colour indexes as GIF data sub-blocks (without the
    // leading minimum-code-size byte and the closing empty block).
    static QByteArray lzwBlocks(const QByteArray &indexes);
};
