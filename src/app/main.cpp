// The viewer: one window, no command-line arguments, no settings.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/tform1.h"
#include "platform/qt/user_services.h"

int main(int argc, char* argv[]) {
    // Qt's own dialogs everywhere, and whole device pixel ratios, so that a zoom of 2 draws
    // every picture column twice on every screen.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora"));

    pelmora::QtUserServices services;
    pelmora::TForm1 Form1(services);
    Form1.show();
    QApplication::exec();

    // The shut-down routine: a movie still open when the window was closed is released here.
    try {
        Form1.ShutDown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 0;
}
