#include "interface_pictures.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace kestrix::ui {

namespace {

const QColor kBand(0x3c, 0x61, 0x8e);

QImage homeIcon(const QColor &colour)
{
    QImage image(18, 18, QImage::Format_RGB32);
    image.fill(kBand);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath roof;
    roof.moveTo(9, 2);
    roof.lineTo(17, 9);
    roof.lineTo(1, 9);
    roof.closeSubpath();
    p.drawPath(roof);
    p.drawRect(4, 9, 10, 7);
    p.setBrush(kBand);
    p.drawRect(8, 11, 3, 5);
    return image;
}

QImage separator(const QColor &colour)
{
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(kBand);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.drawLine(2, 2, 6, 6);
    p.drawLine(6, 6, 2, 10);
    return image;
}

} // namespace

bool WriteInterfacePictures(const QString &folder)
{
    const QDir dir(folder);
    bool ok = true;
    ok &= homeIcon(Qt::white).save(dir.filePath(QStringLiteral("nav_home.bmp")), "BMP");
    ok &= homeIcon(QColor(0xca, 0xff, 0xff))
              .save(dir.filePath(QStringLiteral("nav_home_rolled.bmp")), "BMP");
    ok &= separator(Qt::white).save(dir.filePath(QStringLiteral("nav_sep.bmp")), "BMP");
    ok &= separator(QColor(0x00, 0xff, 0xff))
              .save(dir.filePath(QStringLiteral("nav_sep2.bmp")), "BMP");
    return ok;
}

} // namespace kestrix::ui
