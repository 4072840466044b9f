// The viewer: one window, no command-line arguments, no settings.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/application_setup.h"
#include "app/tform1.h"
#include "platform/qt/user_services.h"

int main(int argc, char* argv[]) {
    pelmora::PrepareApplication();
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
