#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace pelmora {

// Everything the window asks of the person in front of it: which movie to open, where to save
// a picture, and the acknowledgement of a message or an error. The window talks only to this
// interface, so tests answer for the person (QtUserServices is the real one).
class UserServices {
public:
    virtual ~UserServices() = default;

    // The open dialog: the full name of an existing file, or nothing when cancelled.
    virtual std::optional<QString> OpenMovieFile(QWidget* parent) = 0;
    // The save dialog: the full name to write, or nothing when cancelled.
    virtual std::optional<QString> SaveBmpFile(QWidget* parent) = 0;
    // The open's message box; returns when it is dismissed.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // The report of an error that ended a handler; returns when it is dismissed.
    virtual void ReportError(QWidget* parent, const QString& text) = 0;
    // The folders the open and the save dialog show first: the folder of the last movie opened
    // and of the last picture saved, from this run or the one before. Services without dialogs
    // of their own ignore them.
    virtual void SetDialogFolders(const QString& openFolder, const QString& saveFolder) {
        (void)openFolder;
        (void)saveFolder;
    }
};

// The filter entries of the open dialog for movies of these extensions (without their dots, in
// the order offered). The descriptions are shown as written; the patterns after them are the
// ones Qt's dialog understands (blank-separated, "*" for every file).
QStringList MovieNameFilters(const QStringList& movieExtensions);
// The one filter entry of the save dialog.
QStringList BmpNameFilters();

// Icons and type names for the file dialogs from the file's name and kind alone. Qt's own
// provider reads the first bytes of every listed file to tell its type, and a read can block
// for good (a file such as /proc/kmsg waits for data that may never come), freezing the window
// with the dialog in front of it. Folders and drives keep their usual icons.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeDatabase mimeTypes_;
};

// The real services: Qt's own (non-native) file dialogs and message boxes.
class QtUserServices final : public UserServices {
public:
    // movieExtensions: the extensions the open dialog offers, as for MovieNameFilters.
    explicit QtUserServices(QStringList movieExtensions)
        : movieExtensions_(std::move(movieExtensions)) {}

    std::optional<QString> OpenMovieFile(QWidget* parent) override;
    std::optional<QString> SaveBmpFile(QWidget* parent) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ReportError(QWidget* parent, const QString& text) override;
    void SetDialogFolders(const QString& openFolder, const QString& saveFolder) override;

    // The dialogs and boxes as they are set up before they are shown.
    void ConfigureOpenDialog(QFileDialog& dialog) const;
    void ConfigureSaveDialog(QFileDialog& dialog) const;
    static void ConfigureMessageBox(QMessageBox& box, const QString& text);
    static void ConfigureErrorBox(QMessageBox& box, const QString& text);

private:
    QStringList movieExtensions_;
    // The names chosen last, offered the next time each dialog is shown.
    QString lastMovieName_;
    QString lastSaveName_;
    QString openFolder_;
    QString saveFolder_;
    // Shared by every dialog these services configure; it outlives them.
    mutable NameOnlyIconProvider iconProvider_;
};

}  // namespace pelmora
