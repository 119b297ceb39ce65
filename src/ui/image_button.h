#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace kestrix::ui {

// A button drawn as a picture, which shows its rolled picture while the mouse is over it.
class ImageButton : public QAbstractButton
{
    Q_OBJECT
public:
    ImageButton(const QPixmap &normal, const QPixmap &rolled, QWidget *parent = nullptr);

    QSize sizeHint() const override { return m_normal.deviceIndependentSize().toSize(); }
    bool isRolled() const { return m_rolled; }
    // Shows other pictures (the window's colours changed).
    void setPictures(const QPixmap &normal, const QPixmap &rolled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setRolled(bool rolled);

    QPixmap m_normal;
    QPixmap m_rolledPicture;
    bool m_rolled = false;
};

// The pictures of the window's own controls, drawn rather than shipped as files.
enum class ButtonPicture
{
    Print,
    Options
};
QPixmap DrawButtonPicture(ButtonPicture kind, bool rolled);
// The maker's mark at the window's bottom right corner, navy on a light window and pale on a
// dark one.
QPixmap DrawLogoPicture(bool dark = false);

} // namespace kestrix::ui
