// The one adapter between our rasters and Qt: a finished TBitmap is shown through
// a QImage; every drawing before that happens on our own pixels.
#pragma once

#include <QImage>

namespace tw {

class TBitmap;

// Copies bitmap into image as opaque 32-bit pixels, reusing image's memory when its
// size already fits. An empty bitmap gives a null image. EOutOfMemory when the
// image cannot be had.
void CopyToQImage(const TBitmap& bitmap, QImage& image);

}  // namespace tw
