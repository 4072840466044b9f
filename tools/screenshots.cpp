// Writes PNG screenshots of the real viewer window: at start, a demo SVD movie at zoom 1 and
// zoom 2, a compressed XVD movie of pixel aspect 1.25, and a 320 x 240 compressed movie playing
// at zoom 2 on the real clock, photographed twice a second apart. The movies are written here with
// the fixture writers; only the open dialog is answered by this program, everything else is
// the viewer's own window. Run it on a real X server (scripts/screenshots.sh uses Xvfb).
//
//   pelmora-screenshots [folder]     (default: screenshots)

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <deque>

#include "app/application_setup.h"
#include "app/tform1.h"
#include "platform/qt/user_services.h"
#include "fixtures/movie_writer.h"

namespace {

using namespace pelmora;

// Answers the open dialog with the movie to show next; messages go to standard error.
class DemoServices final : public UserServices {
public:
    std::deque<QString> movies;

    std::optional<QString> OpenMovieFile(QWidget*) override {
        if (movies.empty()) return std::nullopt;
        QString name = movies.front();
        movies.pop_front();
        return name;
    }
    std::optional<QString> SaveBmpFile(QWidget*) override { return std::nullopt; }
    void ShowMessage(QWidget*, const QString& text) override { Report(text); }
    void ReportError(QWidget*, const QString& text) override { Report(text); }

    int reports = 0;

private:
    void Report(const QString& text) {
        ++reports;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

// Lets the window system show and draw the window before it is photographed.
void Settle(QWidget& window) {
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() &&
           (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QDeadlineTimer settle(300);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the event loop for a while: a movie playing goes on playing.
void RunFor(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Photograph(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf(
        "%s %s\n", qPrintable(path),
        qPrintable(
            window.findChild<QWidget*>(QStringLiteral("Label1"))->property("text").toString()));
    return true;
}

bool Shoot(QWidget& window, const QDir& folder, const QString& name) {
    Settle(window);
    const QString path = folder.filePath(name);
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QString WriteDemo(const QDir& folder, const QString& name, const std::vector<std::uint8_t>& bytes) {
    const QString path = folder.filePath(name);
    fixtures::WriteFile(QFile::encodeName(path).toStdString(), bytes);
    return path;
}

// The demo movies the pictures show.
struct DemoMovies {
    QString svd;
    QString xvd;
    QString playing;
};

DemoMovies WriteDemoMovies(const QDir& movies) {
    fixtures::SvdDraft svd;
    svd.width = 192;
    svd.height = 128;
    svd.poster = fixtures::TestPattern(192, 128, 5);
    svd.frames = fixtures::PatternFrames(192, 128, 30);

    fixtures::XvdDraft xvd;
    xvd.width = 200;
    xvd.height = 150;
    xvd.aspectRatio = 1;
    xvd.compressMode = 1;
    xvd.poster = fixtures::TestPattern(200, 150, 12);
    xvd.frames = fixtures::PatternFrames(200, 150, 30);

    fixtures::XvdDraft playing;
    playing.width = 320;
    playing.height = 240;
    playing.compressMode = 1;
    playing.timeScale = 30;
    playing.frameDuration = 1;
    playing.frames = fixtures::PatternFrames(320, 240, 150);
    return {WriteDemo(movies, QStringLiteral("demo.svd"), fixtures::WriteSvd(svd)),
            WriteDemo(movies, QStringLiteral("demo.xvd"), fixtures::WriteXvd(xvd)),
            WriteDemo(movies, QStringLiteral("playing.xvd"), fixtures::WriteXvd(playing))};
}

// Opens each movie in the window as a user would and photographs it; true when every picture
// was written.
bool ShootTour(TForm1& Form1, DemoServices& services, const DemoMovies& demos, const QDir& folder) {
    bool written = Shoot(Form1, folder, QStringLiteral("start.png"));

    services.movies.push_back(demos.svd);
    Form1.OpenButton->click();
    written = Shoot(Form1, folder, QStringLiteral("svd-zoom1.png")) && written;
    Form1.X2Button->click();
    written = Shoot(Form1, folder, QStringLiteral("svd-zoom2.png")) && written;
    Form1.CloseButton->click();

    services.movies.push_back(demos.xvd);
    Form1.OpenButton->click();
    written = Shoot(Form1, folder, QStringLiteral("xvd-aspect-1.25.png")) && written;
    Form1.CloseButton->click();

    // Playing at 30 frames a second: the two pictures lie about 30 frames apart.
    services.movies.push_back(demos.playing);
    Form1.OpenButton->click();
    Form1.X2Button->click();
    Settle(Form1);
    Form1.PlayButton->click();
    RunFor(1000);
    written = Photograph(Form1, folder, QStringLiteral("playing-1.png")) && written;
    RunFor(1000);
    written = Photograph(Form1, folder, QStringLiteral("playing-2.png")) && written;
    Form1.StopButton->click();
    Form1.CloseButton->click();
    return written;
}

}  // namespace

int main(int argc, char* argv[]) {
    pelmora::PrepareApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora"));

    const QStringList arguments = QCoreApplication::arguments();
    const QDir folder(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(folder.path()) ||
        !QDir().mkpath(folder.filePath(QStringLiteral("movies")))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    const DemoMovies demos = WriteDemoMovies(QDir(folder.filePath(QStringLiteral("movies"))));

    DemoServices services;
    TForm1 Form1(services);
    Form1.show();
    const bool written = ShootTour(Form1, services, demos, folder);
    Form1.ShutDown();
    return written && services.reports == 0 ? 0 : 1;
}
