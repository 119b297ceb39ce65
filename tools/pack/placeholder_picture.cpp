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
        // A plain dashed frame and words only: nothing in it may pass for the figure itself.
        painter.setPen(QPen(QColor(0x8a, 0x9a, 0xab), 2, Qt::DashLine));
        painter.drawRect(4, 4, width - 9, height - 9);
        QString title = label;
        if (title.startsWith(QLatin1String("FIG ")))
            title.replace(0, 4, QStringLiteral("Figure "));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x1c, 0x2e, 0x44));
        painter.drawText(QRect(16, 20, width - 32, 64), Qt::AlignHCenter | Qt::AlignTop |
                         Qt::TextWordWrap,
                         title + QStringLiteral(" \u2014 picture not included in this data set"));
        font.setPixelSize(16);
        font.setBold(false);
        font.setItalic(true);
        painter.setFont(font);
        painter.drawText(QRect(24, 100, width - 48, height - 120),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, caption);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace kestrix::tools
