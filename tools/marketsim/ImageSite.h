#pragma once

#include "HttpResponse.h"
#include "PictureMaker.h"

#include <optional>

class Router;

// The picture host: /img/<name>.<jpg|png|gif>, and the thumbnail form
// /img/<name>.<ext>_<W>x<H>.jpg that the marketplace uses in its pages.
// Pictures whose name starts with "gone_" the host has lost: 404, so the
// catalog can name a picture that fails to download. The picture host
// also has the marketplace's small placeholder picture, and the regional
// host serves the same /img/ pictures, standing in for a picture host that
// is not the marketplace's own. Shop list pages name the same pictures
// under /bao/uploaded/ on the picture host.
class ImageSite
{
public:
    static constexpr const char *ListPicturePrefix = "/bao/uploaded/";
    static constexpr const char *PlaceholderPath = "/tps/i3/T1FHuIXcNkXXXXXXXX-16-16.png";
    static constexpr int PlaceholderSide = 16;
    static constexpr const char *LostPrefix = "gone_";

    struct PictureRequest {
        QString name;
        PictureMaker::Format format;
        QSize size;  // invalid for the full-size picture
    };

    void install(Router &router);
    HttpResponse serve(const HttpRequest &request);
    HttpResponse placeholder();

    static std::optional<PictureRequest> parsePath(const QByteArray &path);

private:
    PictureMaker m_maker;
};
