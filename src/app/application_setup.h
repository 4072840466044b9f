#pragma once

#include <QApplication>
#include <QGuiApplication>

namespace pelmora {

// What every program that shows the viewer's window sets before its QApplication exists: Qt's
// own dialogs everywhere (the dialogs are scripted in tests and behave the same on every
// desktop), and whole device pixel ratios, so that a zoom of 2 draws every picture column twice
// on every screen.
inline void PrepareApplication() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

}  // namespace pelmora
