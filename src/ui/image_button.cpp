/*
 * Draws the window's picture buttons and the pictures they show. ImageButton paints one of two
 * pixmaps, scaled to its rect, and adds a focus ring when it has keyboard focus. It shows the
 * rolled pixmap while the pointer is inside it and the normal one otherwise. enterEvent and
 * leaveEvent set and clear that pointer state through setRolled, and a pressed button also shows
 * the rolled pixmap. DrawButtonPicture and DrawLogoPicture paint those pixmaps in code, so callers
 * make a normal and rolled pair and pass it to the constructor or to setPictures.
 */
#include "image_button.h"

#include <QEnterEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrix::ui {

ImageButton::ImageButton(const QPixmap &normal, const QPixmap &rolled, QWidget *parent)
    : QAbstractButton(parent), m_normal(normal), m_rolledPicture(rolled)
{
    setCursor(Qt::PointingHandCursor);
    // The size is fixed to the normal picture's device-independent size, so layouts cannot stretch
    // or squeeze the picture.
    setFixedSize(sizeHint());
    // TabFocus takes focus from Tab but not from a click, so the focus ring appears only for
    // keyboard users.
    setFocusPolicy(Qt::TabFocus);
}

void ImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The condition groups as (m_rolled || isDown()), so a press keeps the rolled picture even
    // after the pointer has left the button.
    painter.drawPixmap(rect(), m_rolled || isDown() ? m_rolledPicture : m_normal);
    if (hasFocus()) {
        // Keyboard focus is a wide amber ring with a navy line inside it: plain on the
        // banner's blue and on a light or dark window around the logo alike.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xff, 0xc5, 0x33), 2));
        // A 2-pixel pen is centred on its path, so an inset of 1 keeps the outer ring on pixels 0
        // to 2 inside the widget. The 1-pixel inner line at 2.5 then covers pixels 2 to 3, just
        // inside it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.setPen(QPen(QColor(0, 38, 102), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
    }
}

void ImageButton::enterEvent(QEnterEvent *event)
{
    setRolled(true);
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent *event)
{
    setRolled(false);
    QAbstractButton::leaveEvent(event);
}

void ImageButton::setPictures(const QPixmap &normal, const QPixmap &rolled)
{
    m_normal = normal;
    m_rolledPicture = rolled;
    // sizeHint is read from m_normal, so the layout is told the hint may have changed.
    updateGeometry();
    update();
}

void ImageButton::setRolled(bool rolled)
{
    // No repaint is made when the pointer state did not change.
    if (m_rolled == rolled)
        return;
    m_rolled = rolled;
    update();
}

namespace {

// Every button picture is drawn on this 43 by 42 canvas, and the coordinates in drawPrinter and
// drawOptions assume it.
constexpr QSize kButtonSize(43, 42);
const QColor kNavy(0, 38, 102);
const QColor kBand(0x3c, 0x61, 0x8e);
const QColor kSky(0x0f, 0xa1, 0xe0);

void drawPrinter(QPainter &p, const QColor &ink)
{
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(13, 7, 17, 10); // the paper going in
    p.setBrush(ink);
    p.drawRoundedRect(7, 16, 29, 13, 3, 3); // the body
    p.setBrush(Qt::white);
    p.drawRect(13, 24, 17, 11); // the printed sheet
    p.setPen(QPen(ink, 1));
    p.drawLine(16, 28, 27, 28);
    p.drawLine(16, 31, 24, 31);
}

void drawOptions(QPainter &p, const QColor &ink)
{
    // A gear: a toothed ring around a hole.
    const QPointF centre(21.5, 21);
    QPainterPath gear;
    // Sixteen points alternate between radius 14 and radius 10.5, 22.5 degrees (pi/8) apart, which
    // gives eight teeth. For example, i=2 lies at 45 degrees on the outer radius.
    for (int i = 0; i < 16; ++i) {
        const qreal radius = (i % 2 == 0) ? 14.0 : 10.5;
        const qreal angle = i * 3.14159265 / 8;
        const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        i == 0 ? gear.moveTo(point) : gear.lineTo(point);
    }
    gear.closeSubpath();
    // The hole is a second subpath inside the outline, and the path's default odd-even fill leaves
    // it unpainted.
    gear.addEllipse(centre, 4.5, 4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(gear);
}

} // namespace

QPixmap DrawButtonPicture(ButtonPicture kind, bool rolled)
{
    QPixmap picture(kButtonSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rolled ? kSky : QColor(0x5a, 0x7f, 0xae), 1));
    p.setBrush(rolled ? kBand : kNavy);
    // The 0.5 offsets and the size reduced by 1 put the 1-pixel outline on whole pixels inside the
    // canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, kButtonSize.width() - 1, kButtonSize.height() - 1), 6, 6);
    const QColor ink = rolled ? QColor(Qt::white) : QColor(0xd6, 0xe2, 0xf2);
    // Both kinds draw their icon over the rounded ground in the same ink, which is lighter when
    // rolled.
    switch (kind) {
    case ButtonPicture::Print:
        drawPrinter(p, ink);
        break;
    case ButtonPicture::Options:
        drawOptions(p, ink);
        break;
    }
    return picture;
}

QPixmap DrawLogoPicture(bool dark)
{
    // The name colour is used for both the second wing stroke and the text, so it is the only
    // thing that changes between the light and dark logo.
    const QColor name = dark ? QColor(0xdc, 0xe6, 0xf5) : kNavy;
    QPixmap picture(150, 30);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // A kestrel's wing over the name.
    p.setPen(QPen(kSky, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(4, 22, 30, 6);
    p.setPen(QPen(name, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(14, 25, 34, 12);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    p.setPen(name);
    // The text box starts at x=40, to the right of the wing strokes, which end at x=34.
    p.drawText(QRect(40, 0, 110, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KESTRIX"));
    return picture;
}

} // namespace kestrix::ui
