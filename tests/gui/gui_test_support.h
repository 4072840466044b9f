#pragma once

// Shared by the window tests: a scripted stand-in for the person at the screen, a movie file
// whose closing can be watched and made to fail, the window set up on the offscreen platform,
// and the colours and BMP bytes a picture should give, worked out here from the 16-bit pixels
// without the viewer's own tables.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/application_setup.h"
#include "app/tform1.h"
#include "fixtures/movie_writer.h"
#include "platform/file.h"
#include "platform/qt/user_services.h"
#include "view/paint_box_widget.h"

// Every window test sets the program's own application attributes before QApplication exists.
#define PELMORA_GUI_TEST_INIT \
    static void initMain() { pelmora::PrepareApplication(); }

namespace pelmora::testing {

// Answers the dialogs from queues and dismisses every box at once, keeping its text. A dialog
// shown with nothing queued counts as unexpected and is cancelled.
class ScriptedServices final : public UserServices {
public:
    std::deque<std::optional<QString>> openAnswers;  // std::nullopt: the user cancels
    std::deque<std::optional<QString>> saveAnswers;
    QStringList messages;  // the open's message boxes, in order
    QStringList errors;    // error reports, in order
    int openDialogs = 0;
    int saveDialogs = 0;
    int unexpectedDialogs = 0;

    std::optional<QString> OpenMovieFile(QWidget*) override {
        ++openDialogs;
        return Next(openAnswers);
    }
    std::optional<QString> SaveBmpFile(QWidget*) override {
        ++saveDialogs;
        return Next(saveAnswers);
    }
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    void ReportError(QWidget*, const QString& text) override { errors << text; }
    // The folders the dialogs would show first.
    QString openFolder;
    QString saveFolder;
    void SetDialogFolders(const QString& open, const QString& save) override {
        openFolder = open;
        saveFolder = save;
    }

private:
    std::optional<QString> Next(std::deque<std::optional<QString>>& answers) {
        if (answers.empty()) {
            ++unexpectedDialogs;
            return std::nullopt;
        }
        const bool cancelled = !answers.front().has_value();
        const QString name = answers.front().value_or(QString());
        answers.pop_front();
        if (cancelled) return std::nullopt;
        return name;
    }
};

// What happened to a ProbeFile, kept after the window has destroyed it.
struct FileProbe {
    int closes = 0;
    bool destroyed = false;
    bool failClose = false;
    std::vector<std::int64_t> seeks;  // every offset sought, in order
};

// A movie file held in memory that reports its closing and can refuse to close.
class ProbeFile final : public File {
public:
    ProbeFile(std::vector<std::uint8_t> bytes, std::string name, std::shared_ptr<FileProbe> probe)
        : File(name), inner_(std::move(bytes), std::move(name)), probe_(std::move(probe)) {}
    ~ProbeFile() override { probe_->destroyed = true; }

    bool isOpen() const override { return inner_.isOpen(); }
    void seek(std::int64_t offset) override {
        probe_->seeks.push_back(offset);
        inner_.seek(offset);
    }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t readUpTo(void* destination, std::size_t count) override {
        return inner_.readUpTo(destination, count);
    }
    void write(const void* source, std::size_t count) override { inner_.write(source, count); }
    void close() override {
        if (probe_->failClose) throw IoError("close failed: " + name());
        ++probe_->closes;
        inner_.close();
    }

private:
    MemoryFile inner_;
    std::shared_ptr<FileProbe> probe_;
};

inline QString WriteMovie(const QTemporaryDir& dir, const QString& name,
                          const std::vector<std::uint8_t>& bytes) {
    const QString path = dir.filePath(name);
    fixtures::WriteFile(QFile::encodeName(path).toStdString(), bytes);
    return path;
}

inline std::vector<std::uint8_t> ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The window as the program shows it, with the person replaced by ScriptedServices.
class Viewer {
public:
    ScriptedServices services;
    std::unique_ptr<TForm1> form;

    Viewer() : form(std::make_unique<TForm1>(services)) {
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get());
    }

    // Serves every movie from memory through a ProbeFile; the probe of the last file opened
    // is lastProbe.
    std::shared_ptr<FileProbe> lastProbe;
    void WatchMovieFiles() {
        form->SetMovieFileOpener([this](const std::string& name) -> std::unique_ptr<File> {
            QFile file(QFile::decodeName(name.c_str()));
            if (!file.open(QIODevice::ReadOnly)) throw IoError("cannot open " + name);
            const QByteArray bytes = file.readAll();
            lastProbe = std::make_shared<FileProbe>();
            return std::make_unique<ProbeFile>(
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name, lastProbe);
        });
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The user picks path in the open dialog.
    void Open(const QString& path) {
        services.openAnswers.push_back(path);
        Click(form->OpenButton);
    }

    void Save(const QString& path) {
        services.saveAnswers.push_back(path);
        Click(form->SaveButton);
    }

    // The picture area as the user sees it: the scroll area's viewport, drawn now.
    QImage ViewImage() const {
        return form->ScrollBox1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The names of the enabled controls, in the order of the control-set table.
inline QString EnabledControls(const TForm1& form) {
    const std::pair<const char*, const QWidget*> controls[] = {
        {"Open", form.OpenButton},
        {"Close", form.CloseButton},
        {"X1", form.X1Button},
        {"X2", form.X2Button},
        {"X3", form.X3Button},
        {"X4", form.X4Button},
        {"X8", form.X8Button},
        {"Re", form.ReDrawButton},
        {"PlayMode", form.PlayModeButton},
        {"Save", form.SaveButton},
        {"Exit", form.ExitButton},
        {"Top", form.TopButton},
        {"Previous", form.PreviousButton},
        {"Play", form.PlayButton},
        {"Stop", form.StopButton},
        {"Next", form.NextButton},
        {"Bottom", form.BottomButton},
        {"TrackBar", form.TrackBar1},
    };
    QStringList enabled;
    for (const auto& [name, control] : controls) {
        if (control->isEnabled()) enabled << QLatin1String(name);
    }
    return enabled.join(QLatin1Char(' '));
}

inline const QString kNoMovieSet = QStringLiteral("Open Exit");
inline const QString kStoppedSet = QStringLiteral(
    "Close X1 X2 X3 X4 X8 Re PlayMode Save Exit Top Previous Play Next Bottom TrackBar");
inline const QString kPlayingSet = QStringLiteral("X1 X2 X3 X4 X8 PlayMode Play Stop TrackBar");
inline const QString kFailedSaveSet = QStringLiteral("Close");

// round(level * 255 / 63) for a 6-bit level, in integers (no level lies on a half).
inline int Level8(int level6) { return (level6 * 510 + 63) / 126; }

// The colour a 16-bit pixel shows: 5-bit green, red and blue each completed to six bits by the
// shared low bit.
inline QRgb ExpectedRgb(std::uint16_t v) {
    const int low = v & 1;
    const int green = ((v >> 11) & 31) * 2 + low;
    const int red = ((v >> 6) & 31) * 2 + low;
    const int blue = ((v >> 1) & 31) * 2 + low;
    return qRgb(Level8(red), Level8(green), Level8(blue));
}

inline void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The BMP file of a picture: 14-byte file header, 40-byte info header, rows bottom-up in
// blue-green-red, each padded with zeros to a multiple of 4 bytes.
inline std::vector<std::uint8_t> ExpectedBmp(int width, int height,
                                             const fixtures::Pixels& pixels) {
    const int rowBytes = (3 * width + 3) / 4 * 4;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    AppendLe(out, imageBytes + 54, 4);  // file size
    AppendLe(out, 0, 4);                // two reserved words
    AppendLe(out, 54, 4);               // offset of the pixels
    AppendLe(out, 40, 4);               // info header size
    AppendLe(out, static_cast<std::uint32_t>(width), 4);
    AppendLe(out, static_cast<std::uint32_t>(height), 4);
    AppendLe(out, 1, 2);   // planes
    AppendLe(out, 24, 2);  // bits per pixel
    for (int field = 0; field < 6; ++field)
        AppendLe(out, 0, 4);  // compression, image size, resolutions, colours
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const QRgb rgb = ExpectedRgb(pixels[static_cast<std::size_t>(row) * width + x]);
            out.push_back(static_cast<std::uint8_t>(qBlue(rgb)));
            out.push_back(static_cast<std::uint8_t>(qGreen(rgb)));
            out.push_back(static_cast<std::uint8_t>(qRed(rgb)));
        }
        for (int pad = 3 * width; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

// "" when equal, else where the first difference lies.
inline QString FirstDifference(const std::vector<std::uint8_t>& actual,
                               const std::vector<std::uint8_t>& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            return QStringLiteral("offset %1: %2, expected %3")
                .arg(i)
                .arg(actual[i])
                .arg(expected[i]);
        }
    }
    if (actual.size() != expected.size())
        return QStringLiteral("size %1, expected %2").arg(actual.size()).arg(expected.size());
    return {};
}

// "" when every pixel of the image matches expected(x, y), else the first mismatch.
template <typename Expected>
QString FirstPixelMismatch(const QImage& image, Expected expected) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb actual = image.pixel(x, y) | 0xFF000000u;
            const QRgb wanted = expected(x, y) | 0xFF000000u;
            if (actual != wanted) {
                return QStringLiteral("(%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
                    .arg(wanted & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

}  // namespace pelmora::testing
