#pragma once

#include <QLabel>
#include <QStaticText>
#include <array>

namespace pelmora {

// The frame counter ("12/239"): a QLabel whose paint draws a text of digits and slashes from
// glyph runs laid out once per font, instead of laying the text out again at every paint. In
// playback the counter changes with every frame shown, and laying out its text was the larger
// part of its paint. Any other text, or a counter not drawn the plain way (a frame, a margin,
// rich text, disabled, right to left), is painted by QLabel itself.
class FrameCounterLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool DrawnFromGlyphs(const QString& text) const;
    void PrepareGlyphs();

    // '0' .. '9' and '/', each laid out alone, and its advance.
    std::array<QStaticText, 11> glyphs_;
    std::array<qreal, 11> advances_{};
    qreal lineHeight_ = 0;
    bool prepared_ = false;
};

}  // namespace pelmora
