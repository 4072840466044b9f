// Opening a movie through the real "Open" button: the dialog's answer is scripted, everything
// else is the window's own.

#include <QTimer>

#include "fixtures/environment.h"
#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using fixtures::Pixels;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

std::vector<std::uint8_t> GoodVdt() {
    fixtures::VdtDraft draft;
    draft.frames = fixtures::PatternFrames(128, 120, 2);
    return fixtures::WriteVdt(draft);
}

fixtures::XvdDraft SmallXvd(int width, int height, int frames) {
    fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.poster = fixtures::PosterPattern(width, height);
    draft.frames = fixtures::PatternFrames(width, height, frames);
    return draft;
}

// The window shows no movie and nothing of one is held.
void VerifyNoMovie(const Viewer& viewer) {
    const TForm1& form = *viewer.form;
    QCOMPARE(form.State().MovieOpen, 0);
    QVERIFY(form.MovieFile() == nullptr);
    QVERIFY(form.Buffers() == nullptr);
    QCOMPARE(EnabledControls(form), kNoMovieSet);
    QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 "));
    QCOMPARE(form.Label1->text(), QStringLiteral("----/----"));
}

}  // namespace

class OpenMovieTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    void cancellingTheDialogChangesNothing() {
        Viewer viewer;
        viewer.services.openAnswers.push_back(std::nullopt);
        viewer.Click(viewer.form->OpenButton);
        QCOMPARE(viewer.services.openDialogs, 1);
        QVERIFY(viewer.services.messages.isEmpty());
        QVERIFY(viewer.services.errors.isEmpty());
        VerifyNoMovie(viewer);
        QVERIFY(viewer.form->MovieFileName().isEmpty());
    }

    void refusedFiles_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<QString>("message");

        QTest::newRow("two bytes")
            << std::vector<std::uint8_t>{'S', 'i'} << QStringLiteral("File Read Error");
        QTest::newRow("unknown magic") << std::vector<std::uint8_t>{'X', 'V', 'D', 'E', 0, 0, 0, 0}
                                       << QStringLiteral("Unkown Format");

        fixtures::VdtDraft vdt;
        vdt.frames = fixtures::PatternFrames(128, 120, 1);
        vdt.sizePerFrame = 30721;
        QTest::newRow("VDT picture size")
            << fixtures::WriteVdt(vdt) << QStringLiteral("VDT.SizePerFrame = 30721");

        fixtures::SvdDraft svd;
        svd.width = 16;
        svd.height = 8;
        svd.frames = fixtures::PatternFrames(16, 8, 1);
        svd.type = 2;
        QTest::newRow("SVD type") << fixtures::WriteSvd(svd) << QStringLiteral("Svd.Type = 2");

        fixtures::XvdDraft revision = SmallXvd(8, 4, 1);
        revision.formatRevision = 0x00010000;
        QTest::newRow("XVD revision")
            << fixtures::WriteXvd(revision)
            << QStringLiteral("XvdFileHeader.xfFormatRevision = $00010000");

        fixtures::XvdDraft oddWidth = SmallXvd(8, 4, 1);
        oddWidth.xLength = 321;
        QTest::newRow("XVD odd width")
            << fixtures::WriteXvd(oddWidth) << QStringLiteral("XvdFileHeader.xfXLength = 321");
    }

    // Each refusal shows its one message, leaves no movie open, and a good movie opens after it.
    void refusedFiles() {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(QString, message);
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("refused.vdt"), bytes));
        QCOMPARE(viewer.services.messages, QStringList{message});
        QVERIFY(viewer.services.errors.isEmpty());
        VerifyNoMovie(viewer);

        viewer.Open(WriteMovie(dir_, QStringLiteral("good.vdt"), GoodVdt()));
        QCOMPARE(viewer.services.messages.size(), 1);
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        QCOMPARE(viewer.form->Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(*viewer.form), kStoppedSet);
    }

    void fileErrorsAreReportedAndOpenNothing_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("file missing") << false;
        QTest::newRow("file ends inside the VDT poster") << true;
    }

    void fileErrorsAreReportedAndOpenNothing() {
        QFETCH(bool, fileExists);
        Viewer viewer;
        QString path = dir_.filePath(QStringLiteral("missing.vdt"));
        if (fileExists) {
            std::vector<std::uint8_t> bytes = GoodVdt();
            bytes.resize(4 + 4 + 100);  // magic line, SizePerFrame, a piece of the poster
            path = WriteMovie(dir_, QStringLiteral("short.vdt"), bytes);
        }
        viewer.Open(path);
        QCOMPARE(viewer.services.errors.size(), 1);
        QVERIFY(!viewer.services.errors.first().isEmpty());
        QVERIFY(viewer.services.messages.isEmpty());
        VerifyNoMovie(viewer);
        QCOMPARE(viewer.form->MovieFileName(), path);
    }

    void aMovieThatIsNoRegularFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("socket") << QStringLiteral("socket");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("character device") << QStringLiteral("device");
    }

    // Refused at once in the error box, naming the file; the window keeps showing no movie and
    // a good movie opens after it. The named pipe is never opened, so the open cannot wait.
    void aMovieThatIsNoRegularFileIsRefused() {
        QFETCH(QString, kind);
        const std::string base = QFile::encodeName(dir_.filePath(kind + ".xvd")).toStdString();
        std::optional<testing::FifoWatchdog> fifo;
        QString path = QFile::decodeName(base.c_str());
        if (kind == "fifo") fifo.emplace(base);
        if (kind == "socket") testing::MakeSocketFile(base);
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "device") path = QStringLiteral("/dev/zero");

        Viewer viewer;
        viewer.Open(path);
        QCOMPARE(viewer.services.errors,
                 QStringList{"Cannot open \"" + path + "\" for reading: not a regular file"});
        QVERIFY(viewer.services.messages.isEmpty());
        VerifyNoMovie(viewer);
        if (fifo) QVERIFY2(!fifo->readerSeen(), "the named pipe was opened for reading");

        viewer.Open(WriteMovie(dir_, QStringLiteral("after.vdt"), GoodVdt()));
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        QCOMPARE(viewer.services.errors.size(), 1);
    }

    void successfulOpens_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<QSize>("paintBox");
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<int>("timerInterval");
        QTest::addColumn<int>("lastFrame");

        // VDT: 128 x 120 at aspect 1.25; two sixtieths of a second give 33.3 ms, a quarter 8.
        QTest::newRow("VDT") << GoodVdt() << QSize(160, 120) << 1.25 << 8 << 1;

        // SVD: aspect 1.0; three sixtieths give 50 ms, whose quarter 12.5 rounds to 12.
        fixtures::SvdDraft svd;
        svd.width = 64;
        svd.height = 48;
        svd.frames = fixtures::PatternFrames(64, 48, 3);
        svd.framePeriod = 3;
        QTest::newRow("SVD") << fixtures::WriteSvd(svd) << QSize(64, 48) << 1.0 << 12 << 2;

        // XVD at aspect 1.25: 250 * 1.25 = 312.5 goes to 312; 30 ms gives 7.5, which goes to 8.
        fixtures::XvdDraft wide = SmallXvd(250, 4, 3);
        wide.aspectRatio = 1;
        wide.timeScale = 1000;
        wide.frameDuration = 30;
        QTest::newRow("XVD aspect 1.25")
            << fixtures::WriteXvd(wide) << QSize(312, 4) << 1.25 << 8 << 2;

        fixtures::XvdDraft compressed = SmallXvd(20, 10, 4);
        compressed.compressMode = 1;
        QTest::newRow("XVD compressed")
            << fixtures::WriteXvd(compressed) << QSize(20, 10) << 1.0 << 8 << 3;
    }

    void successfulOpens() {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(QSize, paintBox);
        QFETCH(double, scaleX);
        QFETCH(int, timerInterval);
        QFETCH(int, lastFrame);
        Viewer viewer;
        const QString path = WriteMovie(dir_, QStringLiteral("movie.bin"), bytes);
        viewer.Open(path);
        const TForm1& form = *viewer.form;
        QVERIFY(viewer.services.messages.isEmpty());
        QVERIFY(viewer.services.errors.isEmpty());

        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 ") + path + " * 1");
        QCOMPARE(form.PaintBox1->size(), paintBox);
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("No Drop"));
        QCOMPARE(form.TrackBar1->minimum(), 0);
        QCOMPARE(form.TrackBar1->maximum(), lastFrame);
        QCOMPARE(form.TrackBar1->value(), 0);
        QCOMPARE(form.Timer1->interval(), timerInterval);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(EnabledControls(form), kStoppedSet);

        const ViewerState& state = form.State();
        QCOMPARE(state.MovieOpen, 1);
        QCOMPARE(state.Busy, 0);
        QCOMPARE(state.CurrentFrame, -1);
        QCOMPARE(state.PlayState, PlayStatus::Stopped);
        QCOMPARE(state.DropMode, DropPolicy::NoDrop);
        QCOMPARE(state.ScaleX, scaleX);
        QCOMPARE(state.ScaleY, 1);
        QCOMPARE(state.TimerInterval, timerInterval);
        QVERIFY(form.MovieFile() != nullptr && form.MovieFile()->isOpen());
        QVERIFY(form.Buffers() != nullptr);
    }

    // The XVD problems that are only reported come one box at a time, in the order the header
    // is read, and the movie opens after the last.
    void xvdReportsEachProblemThenOpens() {
        fixtures::XvdDraft draft = SmallXvd(8, 4, 2);
        draft.aspectRatio = 2;
        draft.pcmSizes = {0x5DD, 0};
        draft.imageSizes = std::vector<std::int32_t>{64, 63};
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("reports.xvd"), fixtures::WriteXvd(draft)));
        const QStringList expected = {
            QStringLiteral("XvdFileHeader.xfAspectRatio = 2"),
            QStringLiteral("PcmSizeTable[0] = $000005DD"),
            QStringLiteral("ImageSizeTable[1] = $0000003F"),
        };
        QCOMPARE(viewer.services.messages, expected);
        QVERIFY(viewer.services.errors.isEmpty());
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        // The unknown aspect is taken as 1.0.
        QCOMPARE(viewer.form->PaintBox1->size(), QSize(8, 4));
        QCOMPARE(viewer.form->Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(*viewer.form), kStoppedSet);
    }

    // A poster that runs past the end of the file fails the open before any buffer is taken:
    // the file is closed once before the error is reported, and the next open starts from a
    // window without a movie.
    void failingPosterReadUndoesTheOpen() {
        // The tables lie inside the poster, whose pixels are all 0, so they read as zeros;
        // the file then ends 100 bytes into the 256-byte poster.
        fixtures::XvdDraft draft = SmallXvd(16, 8, 1);
        draft.poster = Pixels(16 * 8, 0);
        draft.tableOffset = 192;
        std::vector<std::uint8_t> bytes = fixtures::WriteXvd(draft);
        bytes.resize(192 + 100);

        Viewer viewer;
        viewer.WatchMovieFiles();
        viewer.Open(WriteMovie(dir_, QStringLiteral("short-poster.xvd"), bytes));
        QCOMPARE(viewer.services.errors.size(), 1);
        QVERIFY(viewer.services.messages.isEmpty());
        VerifyNoMovie(viewer);
        const std::shared_ptr<FileProbe> probe = viewer.lastProbe;
        QCOMPARE(probe->closes, 1);
        QVERIFY(probe->destroyed);
        QCOMPARE(viewer.form->State().Busy, 0);

        viewer.Open(WriteMovie(dir_, QStringLiteral("good.vdt"), GoodVdt()));
        QCOMPARE(viewer.services.errors.size(), 1);
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        QCOMPARE(viewer.form->Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(*viewer.form), kStoppedSet);
    }
};

QTEST_MAIN(OpenMovieTest)
#include "open_movie_test.moc"
