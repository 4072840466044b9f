// Opens and closes movies of every format, and fails to open files of every bad kind, thousands
// of times through the real "Open" and "Close" buttons, then checks that open file descriptors
// and heap use are back where they started.

#include <malloc.h>

#include <QDir>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under the sanitizers every cycle costs far more; LeakSanitizer watches the heap there.
constexpr int kRounds = kSanitized ? 30 : 250;

int OpenDescriptors() { return static_cast<int>(QDir("/proc/self/fd").count()) - 2; }

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct SoakFile {
    QString path;
    bool opens;  // a movie that opens (and is then closed), or a file the open refuses
};

std::vector<SoakFile> WriteSoakFiles(const QTemporaryDir& dir) {
    using namespace fixtures;
    std::vector<SoakFile> files;

    VdtDraft vdt;
    vdt.frames = PatternFrames(128, 120, 2);
    files.push_back({WriteMovie(dir, "good.vdt", WriteVdt(vdt)), true});

    SvdDraft svd;
    svd.width = 40;
    svd.height = 30;
    svd.frames = PatternFrames(40, 30, 2);
    files.push_back({WriteMovie(dir, "good.svd", WriteSvd(svd)), true});

    XvdDraft xvd;
    xvd.width = 50;
    xvd.height = 20;
    xvd.frames = PatternFrames(50, 20, 3);
    xvd.compressMode = 1;
    xvd.aspectRatio = 1;
    files.push_back({WriteMovie(dir, "good.xvd", WriteXvd(xvd)), true});

    XvdDraft reported = xvd;  // boxes that do not end the open
    reported.aspectRatio = 9;
    reported.pcmSizes = {1, 0, 3};
    files.push_back({WriteMovie(dir, "reported.xvd", WriteXvd(reported)), true});

    files.push_back({WriteMovie(dir, "short.vdt", {'S', 'i'}), false});       // File Read Error
    files.push_back({WriteMovie(dir, "other.bin", {'X', 'V', 'D', 'E', 1}), false});  // Unkown
    VdtDraft badType = vdt;
    badType.type = 1;
    files.push_back({WriteMovie(dir, "type.vdt", WriteVdt(badType)), false});
    XvdDraft badCount = xvd;
    badCount.frameCount = 70000;
    files.push_back({WriteMovie(dir, "count.xvd", WriteXvd(badCount)), false});
    std::vector<std::uint8_t> cut = WriteXvd(xvd);
    cut.resize(100);  // the header read fails
    files.push_back({WriteMovie(dir, "cut.xvd", cut), false});
    std::vector<std::uint8_t> noTables = WriteXvd(xvd);
    noTables.resize(192 + 10);  // the size tables are gone: their read fails
    files.push_back({WriteMovie(dir, "no-tables.xvd", noTables), false});
    XvdDraft farTables = xvd;  // the poster runs past the end: the open is undone
    farTables.tableOffset = 192;
    std::vector<std::uint8_t> shortPoster = WriteXvd(farTables);
    shortPoster.resize(192 + 3 * 8 + 10);
    files.push_back({WriteMovie(dir, "short-poster.xvd", shortPoster), false});
    files.push_back({dir.filePath("missing.vdt"), false});  // cannot be opened at all
    return files;
}

void RunRound(Viewer& viewer, const std::vector<SoakFile>& files) {
    for (const SoakFile& file : files) {
        viewer.Open(file.path);
        QCOMPARE(viewer.form->State().MovieOpen, file.opens ? 1 : 0);
        if (file.opens) viewer.Click(viewer.form->CloseButton);
        QCOMPARE(viewer.form->State().MovieOpen, 0);
        QCOMPARE(EnabledControls(*viewer.form), kNoMovieSet);
    }
    QCoreApplication::processEvents();
    viewer.services.messages.clear();
    viewer.services.errors.clear();
}

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    void openAndCloseReturnDescriptorsAndHeap() {
        QTemporaryDir dir;
        const std::vector<SoakFile> files = WriteSoakFiles(dir);
        Viewer viewer;

        // A first round lets Qt and the window take what they keep for the whole run.
        for (int i = 0; i < 3; ++i) RunRound(viewer, files);
        const int descriptors = OpenDescriptors();
        const std::size_t heap = HeapInUse();

        for (int i = 0; i < kRounds; ++i) RunRound(viewer, files);

        QCOMPARE(OpenDescriptors(), descriptors);
        if (!kSanitized) {
            // One leaked buffer set of the smallest movie is 6 KB; a leak of anything per
            // cycle over the thousands of cycles would pass this bound many times over.
            const auto grown = static_cast<long long>(HeapInUse()) - static_cast<long long>(heap);
            qInfo("%d open/close cycles: heap %+lld bytes, %d descriptors",
                  kRounds * static_cast<int>(files.size()), grown, descriptors);
            QVERIFY2(grown < 64 * 1024, qPrintable(QString("heap grew by %1 bytes").arg(grown)));
        }
    }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
