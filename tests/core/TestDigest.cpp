/*
 * Checks that Md5Hex returns the uppercase hexadecimal MD5 of a string's byte form, and that
 * Utf8Bytes produces that byte form. Md5Hex hashes the bytes Utf8Bytes gives, so a plus sign
 * hashes as a space and other characters hash as their UTF-8 bytes.
 */
#include "core/Digest.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Digest, Rfc1321Suite)
{
    // Inputs are read as Latin-1 and the expected digests are uppercase, so each comparison also
    // fixes the letter case of Md5Hex's output.
    const struct {
        const char *input;
        const char *digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Md5Hex(QString::fromLatin1(c.input)), QString::fromLatin1(c.digest)) << c.input;
}

TEST(Digest, ByteForm)
{
    // A plus sign becomes a space and the rest are UTF-8. The emoji comes out as six bytes, three
    // for each UTF-16 half, not as one four-byte sequence.
    const struct {
        QString input;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("a+b"), QByteArray("a b")},
        {QStringLiteral("中"), QByteArray("\xE4\xB8\xAD")},
        {QString(QChar(233)), QByteArray("\xC3\xA9")},
        {QString::fromUtf16(u"\U0001F600"), QByteArray("\xED\xA0\xBD\xED\xB8\x80")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8Bytes(c.input), c.bytes) << c.input.toStdString();
}

TEST(Digest, NamesPicturesByTheirUtf8Form)
{
    // Equal digests for "a+b" and "a b" show that Md5Hex hashes the Utf8Bytes form rather than the
    // raw text.
    EXPECT_EQ(Md5Hex(QStringLiteral("a+b")), Md5Hex(QStringLiteral("a b")));
    EXPECT_EQ(Md5Hex(QStringLiteral("a b")), QStringLiteral("0CC9CD4DD26C5137B675A0D819CB9AB0"));
    // Three UTF-8 bytes, not the two GBK bytes or the two UTF-16 bytes.
    EXPECT_EQ(Md5Hex(QStringLiteral("中")), QStringLiteral("AED1DFBC31703955E64806B799B67645"));
    // This digest depends on the six-byte, half-by-half form that ByteForm expects for the same
    // emoji.
    EXPECT_EQ(Md5Hex(QString::fromUtf16(u"\U0001F600")), QStringLiteral("F99F51C2A9630A7F6B8C13C1818BC0C2"));
}
