#include "placeholder_picture.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace kestrix::tools {

QByteArray DrawPlaceholderPicture(const QString &label, const QString &caption)
{
    constexpr int width = 480;
    constexpr int height = 270;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf6, 0xf8));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x3a, 0x5a, 0x80), 3));
        painter.drawRect(4, 4, width - 9, height - 9);
        // A simple runway-and-course sketch so that the picture reads as a figure.
        painter.setPen(QPen(QColor(0x9a, 0xaa, 0xbb), 2, Qt::DashLine));
        painter.drawLine(40, height - 60, width - 40, 70);
        painter.drawEllipse(QPoint(width / 2, height / 2 + 10), 60, 35);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(26);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x1c, 0x2e, 0x44));
        painter.drawText(QRect(16, 16, width - 32, 40), Qt::AlignHCenter | Qt::AlignTop, label);
        font.setPixelSize(16);
        font.setBold(false);
        painter.setFont(font);
        painter.drawText(QRect(24, height - 90, width - 48, 76),
                         Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, caption);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace kestrix::tools
