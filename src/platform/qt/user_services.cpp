#include "platform/qt/user_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace pelmora {

namespace {

// A Qt name filter reads "description (patterns)" and takes the last parenthesised group as
// blank-separated patterns. Our descriptions end in a parenthesised list of their own, written
// with semicolons, which Qt would take as one pattern; so the working patterns follow in a
// group of their own, and HideNameFilterDetails shows the description alone.
QString NameFilter(const QString& description, const QString& patterns) {
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

// The box's caption is the application's own name, as for every box the program shows.
QString ApplicationTitle() { return QCoreApplication::applicationName(); }

// One "OK" button that is the default and also answers Escape.
void AddOnlyOkButton(QMessageBox& box) {
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

// What every file dialog of the program has: Qt's own dialog, descriptions shown without
// patterns, and nothing that reads a listed file (see NameOnlyIconProvider).
void ConfigureFileDialog(QFileDialog& dialog, NameOnlyIconProvider& icons) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setIconProvider(&icons);
    // A folder's own icon would come from a file inside it. Set after the provider, which the
    // dialog hands the option on to.
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
}

// The name chosen last in the dialog while it lies in the folder the dialog is to show first;
// otherwise that folder (a movie may have been opened from elsewhere since, or in a run
// before).
void OfferName(QFileDialog& dialog, const QString& lastName, const QString& folder) {
    if (!lastName.isEmpty() && (folder.isEmpty() || QFileInfo(lastName).absolutePath() == folder)) {
        dialog.selectFile(lastName);
    } else if (!folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
}

}  // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) return icon(Drive);
    if (info.isDir()) return icon(Folder);
    const QMimeType type =
        mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    const QIcon themed = QIcon::fromTheme(type.iconName());
    return themed.isNull() ? icon(File) : themed;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isRoot() || info.isDir()) return QFileIconProvider::type(info);  // no read there
    const QMimeType type =
        mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

QStringList MovieNameFilters(const QStringList& movieExtensions) {
    QStringList patterns;
    for (const QString& extension : movieExtensions) patterns << QStringLiteral("*.") + extension;
    return {
        NameFilter(QStringLiteral("ﾋﾞﾃﾞｵﾌｧｲﾙ (") + patterns.join(QLatin1Char(';')) +
                       QLatin1Char(')'),
                   patterns.join(QLatin1Char(' '))),
        NameFilter(QStringLiteral("全てのﾌｧｲﾙ (*.*)"), QStringLiteral("*")),
    };
}

QStringList BmpNameFilters() {
    return {NameFilter(QStringLiteral("bmpﾌｧｲﾙ"), QStringLiteral("*.bmp"))};
}

void QtUserServices::ConfigureOpenDialog(QFileDialog& dialog) const {
    ConfigureFileDialog(dialog, iconProvider_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only the name of a file that exists is accepted. No default suffix: the dialog lists
    // movie files, and a ".bmp" added to a typed name would never name one.
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = MovieNameFilters(movieExtensions_);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    OfferName(dialog, lastMovieName_, openFolder_);
}

void QtUserServices::ConfigureSaveDialog(QFileDialog& dialog) const {
    ConfigureFileDialog(dialog, iconProvider_);
    // An existing file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(BmpNameFilters());
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    OfferName(dialog, lastSaveName_, saveFolder_);
}

void QtUserServices::ConfigureMessageBox(QMessageBox& box, const QString& text) {
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(QMessageBox::NoIcon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    AddOnlyOkButton(box);
}

void QtUserServices::ConfigureErrorBox(QMessageBox& box, const QString& text) {
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(QMessageBox::Critical);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    AddOnlyOkButton(box);
}

std::optional<QString> QtUserServices::OpenMovieFile(QWidget* parent) {
    QFileDialog dialog(parent);
    ConfigureOpenDialog(dialog);
    std::optional<QString> name = RunFileDialog(dialog);
    if (name) lastMovieName_ = *name;
    return name;
}

std::optional<QString> QtUserServices::SaveBmpFile(QWidget* parent) {
    QFileDialog dialog(parent);
    ConfigureSaveDialog(dialog);
    std::optional<QString> name = RunFileDialog(dialog);
    if (name) lastSaveName_ = *name;
    return name;
}

void QtUserServices::SetDialogFolders(const QString& openFolder, const QString& saveFolder) {
    openFolder_ = openFolder;
    saveFolder_ = saveFolder;
}

void QtUserServices::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(parent);
    ConfigureMessageBox(box, text);
    box.exec();
}

void QtUserServices::ReportError(QWidget* parent, const QString& text) {
    QMessageBox box(parent);
    ConfigureErrorBox(box, text);
    box.exec();
}

}  // namespace pelmora
