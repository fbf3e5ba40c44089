#include "platform/qt/DialogFont.h"

#include "platform/qt/QtHost.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace qt {

QFont dialogFont(const DialogTemplate& tmpl) {
    QFont font;
    const QString face = QString::fromLatin1(tmpl.fontName ? tmpl.fontName : "");
    if (!face.isEmpty() && QFontDatabase::families().contains(face, Qt::CaseInsensitive)) {
        font.setFamily(face);
    } else {
        // Faces with the proportions of the Windows dialog faces first, so the
        // texts fit the boxes the template gives them; then whatever sans
        // face this system prefers.
        font.setFamilies(
            {"Microsoft Sans Serif", "Arial", "Liberation Sans", "Helvetica", "Nimbus Sans", "sans-serif"});
        font.setStyleHint(QFont::SansSerif);
    }
    // Windows sizes the face to a whole pixel height for the point size.
    const WORD points = tmpl.pointSize ? tmpl.pointSize : 8;
    const qreal dpi =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96;
    font.setPixelSize(mulDiv(points, qRound(dpi), 72));
    if (tmpl.weight >= 600) font.setWeight(QFont::Bold);
    font.setItalic(tmpl.italic);
    return font;
}

std::pair<int, int> fontBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, fm.height()};
}

}  // namespace qt
