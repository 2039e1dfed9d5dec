/*
 * Checks ImageSite::parsePath, which reads a picture path under /img/ into a name, a format and an
 * optional thumbnail size.
 */
#include "ImageSite.h"

#include <gtest/gtest.h>

TEST(ImageSite, PicturePaths)
{
    using F = PictureMaker::Format;
    struct Case {
        const char *path;
        const char *name;
        F format;
        QSize size;
    } good[] = {
        {"/img/i612_1.jpg", "i612_1", F::Jpeg, QSize()},
        {"/img/A-b_9.png", "A-b_9", F::Png, QSize()},
        {"/img/x.gif", "x", F::Gif, QSize()},
        {"/img/i612_1.jpg_60x60.jpg", "i612_1", F::Jpeg, QSize(60, 60)},
        // Thumbnails of PNG and GIF pictures come as JPEG.
        {"/img/p.png_310x200.jpg", "p", F::Jpeg, QSize(310, 200)},
        {"/img/g.gif_1200x1200.jpg", "g", F::Jpeg, QSize(1200, 1200)},
    };
    // Originals have an empty size. A thumbnail adds _WxH.jpg after the full original name and is
    // reported as JPEG.
    for (const Case &c : good) {
        SCOPED_TRACE(c.path);
        const auto parsed = ImageSite::parsePath(c.path);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->name, QLatin1String(c.name));
        EXPECT_EQ(parsed->format, c.format);
        EXPECT_EQ(parsed->size, c.size);
    }

    // Rejected paths include jpeg, bmp or upper-case extensions and thumbnail suffixes not ending
    // in .jpg. A side of 0 or 1201, or a missing side, is refused, as are spaces, .., an empty
    // name, subdirectories and paths outside /img/.
    for (const char *bad : {"/img/a.jpeg", "/img/a.bmp", "/img/a.jpg_.webp", "/img/a.jpg_60x60.png",
                            "/img/a.jpg_1201x60.jpg", "/img/a.jpg_0x60.jpg", "/img/a.jpg_60x.jpg", "/img/a b.jpg",
                            "/img/../a.jpg", "/img/.jpg", "/img/sub/a.jpg", "/img/a.JPG", "/a.jpg"})
        EXPECT_FALSE(ImageSite::parsePath(bad).has_value()) << bad;
}
