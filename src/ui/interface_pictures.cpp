/*
 * Paints the pages' interface pictures in code and hands them out by name as BMP file bytes. Each
 * private drawing function paints one QImage on an opaque RGB32 canvas. bmp encodes an image into
 * an in-memory byte array, and DrawInterfacePictures builds the name-to-bytes table from them in
 * one call. The home icon and the separator are each drawn in two colours, giving a normal and a
 * highlighted file. Their canvas is filled with the band colour, so they have no transparent
 * pixels.
 */
#include "interface_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace kestrix::ui {

namespace {

const QColor kBand(0x3c, 0x61, 0x8e);

QImage homeIcon(const QColor &colour)
{
    // A new QImage's pixels are not initialised, so the fill that follows is needed before
    // drawing.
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
    // The door is painted back over the wall in the ground colour: 3 pixels wide, from y=11 to the
    // wall's bottom at 16.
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
    // The two strokes meet at (6,6) to form a right-pointing chevron, 4 pixels wide and 8 pixels
    // tall.
    p.drawLine(2, 2, 6, 6);
    p.drawLine(6, 6, 2, 10);
    return image;
}

// A banner with the program's name for the top of the home page.
QImage headerBanner()
{
    // There is no fill here because the gradient is drawn over the whole rect and covers every
    // pixel.
    QImage image(640, 90, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs across the full width only, so each column has one colour from top to
    // bottom.
    QLinearGradient sky(0, 0, 640, 0);
    sky.setColorAt(0, QColor(0, 38, 102));
    sky.setColorAt(1, kBand);
    p.fillRect(image.rect(), sky);
    p.setPen(QPen(QColor(0x0f, 0xa1, 0xe0), 3));
    p.drawLine(430, 70, 620, 20);
    p.setPen(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(38);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(20, 8, 420, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KESTRIX"));
    font.setPixelSize(15);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(22, 56, 500, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("FAR / AIM / PCG and aviation glossaries"));
    return image;
}

// A sketch of the main window for the instructions: tree, tabs and buttons, labelled.
QImage helpSketch()
{
    QImage image(480, 260, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawRect(10, 10, 459, 239);
    p.fillRect(11, 11, 458, 24, QColor(0, 38, 102));
    p.drawRect(18, 44, 130, 196);
    p.drawText(QRect(18, 44, 130, 196), Qt::AlignCenter, QStringLiteral("Navigation tree"));
    p.drawRect(158, 44, 302, 176);
    p.drawText(QRect(158, 44, 302, 176), Qt::AlignCenter, QStringLiteral("Content area"));
    for (int i = 0; i < 5; ++i) {
        // Five tabs, each 46 pixels wide, are placed every 50 pixels, from x=160 to x=406. The
        // first is filled in the band colour as the selected tab.
        const QRect tab(160 + i * 50, 222, 46, 16);
        p.fillRect(tab, i == 0 ? kBand : QColor(0, 38, 102));
    }
    p.drawText(QRect(160, 238, 300, 12), Qt::AlignLeft, QStringLiteral("Tabs"));
    p.setPen(Qt::white);
    // The white caption is drawn over the title strip that was filled at the top of the frame.
    p.drawText(QRect(16, 11, 300, 24), Qt::AlignVCenter,
               QStringLiteral("Search | Print | Options"));
    return image;
}

// Marks standing for the affiliated organisations.
QImage organisationMarks()
{
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0, 38, 102), kBand, QColor(0x0f, 0xa1, 0xe0)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colours[i]);
        p.setPen(Qt::NoPen);
        // Three circles of radius 24 are centred 100 pixels apart at x=50, 150 and 250. Each fits
        // its own third of the 300-pixel width.
        p.drawEllipse(QPoint(50 + i * 100, 30), 24, 24);
    }
    return image;
}

} // namespace

namespace {

QByteArray bmp(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded file is returned with no trip to disk.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

} // namespace

QHash<QString, QByteArray> DrawInterfacePictures()
{
    // Every picture is drawn and encoded again on each call. The keys are the file names under
    // which pages ask for the pictures.
    return {
        {QStringLiteral("nav_home.bmp"), bmp(homeIcon(Qt::white))},
        {QStringLiteral("nav_home_rolled.bmp"), bmp(homeIcon(QColor(0xca, 0xff, 0xff)))},
        {QStringLiteral("nav_sep.bmp"), bmp(separator(Qt::white))},
        {QStringLiteral("nav_sep2.bmp"), bmp(separator(QColor(0x00, 0xff, 0xff)))},
        {QStringLiteral("kx_header.bmp"), bmp(headerBanner())},
        {QStringLiteral("kx_help.bmp"), bmp(helpSketch())},
        {QStringLiteral("kx_orgs.bmp"), bmp(organisationMarks())},
    };
}

} // namespace kestrix::ui
