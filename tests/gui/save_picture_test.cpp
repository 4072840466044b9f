// Saving the picture with the real "Save" button; the save dialog's answer is scripted. The
// expected files are built here from the movie's 16-bit pixels, not by the viewer's writer.

#include <QFileInfo>

#include "fixtures/environment.h"
#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using fixtures::Pixels;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

class SavePictureTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    void savesTheUnscaledPicture_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("movie");
        QTest::addColumn<std::vector<std::uint8_t>>("expected");

        // 6 x 2 at aspect 1.25: rows of 18 pixel bytes and 2 pad bytes, a 94-byte file.
        fixtures::XvdDraft xvd;
        xvd.width = 6;
        xvd.height = 2;
        xvd.aspectRatio = 1;
        xvd.poster = fixtures::PosterPattern(6, 2);
        xvd.frames = fixtures::PatternFrames(6, 2, 1);
        QTest::newRow("XVD 6 x 2, aspect 1.25")
            << fixtures::WriteXvd(xvd) << ExpectedBmp(6, 2, xvd.poster);

        fixtures::VdtDraft vdt;
        vdt.poster = fixtures::PosterPattern(128, 120);
        vdt.frames = fixtures::PatternFrames(128, 120, 1);
        QTest::newRow("VDT 128 x 120")
            << fixtures::WriteVdt(vdt) << ExpectedBmp(128, 120, vdt.poster);
    }

    // At zoom 4 the file holds the picture at the movie's own size, neither zoomed nor
    // stretched; a second save to an existing name replaces that file without a question.
    void savesTheUnscaledPicture() {
        QFETCH(std::vector<std::uint8_t>, movie);
        QFETCH(std::vector<std::uint8_t>, expected);
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("save-source"), movie));
        viewer.Click(viewer.form->X4Button);

        const QString target = dir_.filePath(QStringLiteral("shot.bmp"));
        WriteMovie(dir_, QStringLiteral("shot.bmp"), std::vector<std::uint8_t>(100000, 0xEE));
        viewer.Save(target);
        QVERIFY(viewer.services.errors.isEmpty());
        QCOMPARE(FirstDifference(ReadWholeFile(target), expected), QString());
        QCOMPARE(viewer.form->SaveFileName(), target);
        QCOMPARE(EnabledControls(*viewer.form), kStoppedSet);

        // The view is untouched by the save.
        QCOMPARE(viewer.form->State().ScaleY, 4);
        QCOMPARE(viewer.form->Label1->text(), QStringLiteral("Poster"));

        const QString again = dir_.filePath(QStringLiteral("again.bmp"));
        viewer.Save(again);
        QCOMPARE(FirstDifference(ReadWholeFile(again), expected), QString());
    }

    void cancelledSaveChangesNothing() {
        fixtures::VdtDraft vdt;
        vdt.frames = fixtures::PatternFrames(128, 120, 1);
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("cancel.vdt"), fixtures::WriteVdt(vdt)));
        viewer.services.saveAnswers.push_back(std::nullopt);
        viewer.Click(viewer.form->SaveButton);
        QCOMPARE(viewer.services.saveDialogs, 1);
        QVERIFY(viewer.services.errors.isEmpty());
        QVERIFY(viewer.form->SaveFileName().isEmpty());
        QCOMPARE(EnabledControls(*viewer.form), kStoppedSet);
    }

    void failedSaveLeavesOnlyClose_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder that does not exist")
            << dir_.filePath(QStringLiteral("no-such-folder/shot.bmp"));
        // A device is no picture file: refused before a byte is written.
        if (QFileInfo::exists(QStringLiteral("/dev/full")))
            QTest::newRow("device") << QStringLiteral("/dev/full");
        QTest::newRow("folder") << dir_.path();
    }

    // The error is reported, the movie stays open with SavingControls, and Close alone still
    // works; after it the window is back at its start.
    void failedSaveLeavesOnlyClose() {
        QFETCH(QString, target);
        fixtures::VdtDraft vdt;
        vdt.frames = fixtures::PatternFrames(128, 120, 1);
        Viewer viewer;
        TForm1& form = *viewer.form;
        viewer.Open(WriteMovie(dir_, QStringLiteral("fail.vdt"), fixtures::WriteVdt(vdt)));
        viewer.Save(target);
        QCOMPARE(viewer.services.errors.size(), 1);
        QCOMPARE(EnabledControls(form), kFailedSaveSet);
        QCOMPARE(form.State().MovieOpen, 1);
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));

        viewer.Click(form.CloseButton);
        QCOMPARE(viewer.services.errors.size(), 1);
        QCOMPARE(form.State().MovieOpen, 0);
        QCOMPARE(EnabledControls(form), kNoMovieSet);
    }

    // A save onto a disk that fills up reports the error and leaves the picture that was there
    // whole, or no file at all; no part of the new picture stays behind.
    void aFullDiskKeepsWhatWasThere() {
        if (const std::string why = testing::SmallDisk::Skipped(); !why.empty()) {
            QSKIP(why.c_str());
        }
        QTemporaryDir mountPoint;
        const testing::SmallDisk disk(QFile::encodeName(mountPoint.path()).toStdString(), 64);
        // The 128 x 120 picture takes 46,134 bytes; 40,000 are taken already.
        WriteMovie(mountPoint, QStringLiteral("filler"), std::vector<std::uint8_t>(40000, 1));
        const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
        const QString existing = WriteMovie(mountPoint, QStringLiteral("old.bmp"), old);
        fixtures::VdtDraft vdt;
        vdt.frames = fixtures::PatternFrames(128, 120, 1);

        for (const QString& target : {existing, mountPoint.filePath(QStringLiteral("new.bmp"))}) {
            Viewer viewer;
            viewer.Open(WriteMovie(dir_, QStringLiteral("full.vdt"), fixtures::WriteVdt(vdt)));
            viewer.Save(target);
            QCOMPARE(viewer.services.errors.size(), 1);
            QVERIFY2(viewer.services.errors.first().contains("No space left on device"),
                     qPrintable(viewer.services.errors.first()));
            QCOMPARE(EnabledControls(*viewer.form), kFailedSaveSet);
        }
        QCOMPARE(ReadWholeFile(existing), old);
        QCOMPARE(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"filler", "old.bmp"}));
    }
};

QTEST_MAIN(SavePictureTest)
#include "save_picture_test.moc"
