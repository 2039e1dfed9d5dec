#pragma once

#include "HttpResponse.h"
#include "PictureMaker.h"

#include <optional>

class Router;

// The picture host: /img/<name>.<jpg|png|gif>, and the thumbnail form
// /img/<name>.<ext>_<W>x<H>.jpg that the marketplace uses in its pages.
class ImageSite
{
public:
    struct PictureRequest {
        QString name;
        PictureMaker::Format format;
        QSize size;  // invalid for the full-size picture
    };

    void install(Router &router);
    HttpResponse serve(const HttpRequest &request);

    static std::optional<PictureRequest> parsePath(const QByteArray &path);

private:
    PictureMaker m_maker;
};
