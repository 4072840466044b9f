/*
 * Paints a text of digits and slashes by placing prepared glyphs side by side, and hands other
 * texts to QLabel. Each paint first checks the text and the label's settings, then lays out the
 * glyphs if none are ready for the current font. Glyphs, advances and line height come from the
 * same font, so they are refreshed together.
 */
#include "app/frame_counter_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace pelmora {

namespace {

// The glyph slot of a character of the counter, or -1.
int GlyphSlot(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c == QLatin1Char('/')) return 10;
    return -1;
}

}  // namespace

bool FrameCounterLabel::DrawnFromGlyphs(const QString& text) const {
    // The glyph path knows one placement, left and centred vertically, so a setting that would
    // make QLabel draw otherwise must be refused here.
    if (text.isEmpty() || textFormat() == Qt::RichText || frameWidth() != 0 || margin() != 0 ||
        indent() > 0 || !pixmap().isNull() || !isEnabled() ||
        layoutDirection() != Qt::LeftToRight ||
        alignment() != (Qt::AlignLeft | Qt::AlignVCenter)) {
        return false;
    }
    for (const QChar c : text) {
        if (GlyphSlot(c) < 0) return false;
    }
    return true;
}

void FrameCounterLabel::PrepareGlyphs() {
    const QFontMetricsF metrics(font());
    for (int slot = 0; slot < 11; ++slot) {
        // The order must match GlyphSlot: slot 7 holds '7', slot 10 the slash.
        const QChar c = slot < 10 ? QChar(u'0' + slot) : QLatin1Char('/');
        glyphs_[slot].setTextFormat(Qt::PlainText);
        glyphs_[slot].setText(QString(c));
        glyphs_[slot].prepare(QTransform(), font());
        advances_[slot] = metrics.horizontalAdvance(c);
    }
    lineHeight_ = metrics.height();
    prepared_ = true;
}

void FrameCounterLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Only marked here; the next paint from glyphs lays them out again, so several changes in
        // a row cost one layout.
        prepared_ = false;
    }
    QLabel::changeEvent(event);
}

void FrameCounterLabel::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    if (!DrawnFromGlyphs(shown)) {
        QLabel::paintEvent(event);
        return;
    }
    if (!prepared_) PrepareGlyphs();
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // Where a QLabel puts one line of text aligned left and centred vertically.
    const QRectF area = contentsRect();
    QPointF at(area.left(), area.top() + (area.height() - lineHeight_) / 2);
    for (const QChar c : shown) {
        const int slot = GlyphSlot(c);
        painter.drawStaticText(at, glyphs_[slot]);
        at.rx() += advances_[slot];
    }
}

}  // namespace pelmora
