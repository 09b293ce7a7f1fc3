/*
 * Paints a push button as a check box with a caption and keeps its own on/off flag, apart from
 * Qt's checkable state. SetChecked changes the flag and asks for a repaint, and paintEvent turns
 * it into the colour and the tick. Nothing here flips the flag on a click.
 */
#include "ui/ToggleButton.h"

#include <QPainter>
#include <QPainterPath>

const QColor TToggleButton::OffColor(0x35, 0x98, 0xDB);
const QColor TToggleButton::OnColor(0x00, 0x96, 0x00);

namespace {
constexpr int BoxSize = 16;
constexpr int Padding = 10;
} // namespace

TToggleButton::TToggleButton(const QString& aText, QWidget* aParent) : QPushButton(aText, aParent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(32);
}

void TToggleButton::SetChecked(bool aChecked) {
    // An unchanged state costs no repaint.
    if (FChecked == aChecked) return;
    FChecked = aChecked;
    update();
}

QSize TToggleButton::sizeHint() const {
    QFontMetrics fm(font());
    // Three paddings: before the box, between box and text, and after the text. A text 100 wide
    // gives 30 + 16 + 100 = 146.
    return {Padding * 3 + BoxSize + fm.horizontalAdvance(text()), std::max(32, fm.height() + 14)};
}

void TToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor back = FChecked ? OnColor : OffColor;
    // Disabled comes first, so it hides the on/off colour as well as pressing and hovering.
    if (!isEnabled())
        back = QColor(0x70, 0x70, 0x70);
    else if (isDown())
        back = back.darker(120);
    else if (underMouse())
        back = back.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(rect(), 3, 3);

    QRect box(Padding, (height() - BoxSize) / 2, BoxSize, BoxSize);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    if (FChecked) {
        QPainterPath tick;
        tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
        tick.lineTo(box.left() + 6.5, box.bottom() - 3.5);
        tick.lineTo(box.right() - 3, box.top() + 3.5);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }
    p.setPen(Qt::white);
    p.setFont(font());
    // QRect::right() is 10 + 16 - 1 = 25, so the text starts at 35.
    QRect textRect = rect().adjusted(box.right() + Padding, 0, -Padding, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}
