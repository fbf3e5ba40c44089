/*
 * Maps icon handles to Qt icons: a handle is the address of an entry in the resource table, and
 * each of that entry's images becomes an indexed pixmap on the standard 16-colour palette.
 */
#include "platform/qt/DialogIcons.h"

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <iterator>

namespace qt {
namespace {

// The 16 colours of the standard Windows palette, in palette order.
constexpr QRgb kStandardColours[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// Null when no table is loaded or when no entry's address matches the handle.
const IconResource* iconResource(HICON icon) {
    const ResourceTable* table = AfxGetResourceTable();
    if (!icon || !table) return nullptr;
    for (const IconResource& r : table->icons)
        if (reinterpret_cast<HICON>(const_cast<IconResource*>(&r)) == icon) return &r;
    return nullptr;
}

QPixmap pixmapOf(const IconImage& img) {
    QImage image(img.width, img.height, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kStandardColours), std::end(kStandardColours)));
    for (int y = 0; y < img.height; ++y) {
        uchar* row = image.scanLine(y);
        // Only the low four bits index the palette; pixels run row by row, img.width to a row.
        for (int x = 0; x < img.width; ++x) row[x] = img.pixels[y * img.width + x] & 0x0F;
    }
    return QPixmap::fromImage(image);
}

}  // namespace

QIcon iconFromHandle(HICON icon) {
    QIcon result;
    // An unknown handle gives an empty icon.
    if (const IconResource* r = iconResource(icon))
        for (const IconImage& img : r->images) result.addPixmap(pixmapOf(img));
    return result;
}

HICON iconNamed(const std::string& text) {
    const char* s = text.c_str();
    if (*s == '#') ++s;
    char* end = nullptr;
    const unsigned long id = std::strtoul(s, &end, 10);
    // Nothing parsed, or anything left after the digits such as "12a", gives null.
    if (end == s || *end) return nullptr;
    return AfxLoadIcon(static_cast<UINT>(id));
}

}  // namespace qt
