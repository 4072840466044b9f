/*
 * Keeps the viewer's choices as keys of an INI file behind one QSettings object. The zoom, Drop
 * and recent-files getters check or tidy what they read, since the file may hold values the viewer
 * never wrote. The setters store through Write, which also syncs the file. AddRecentFile starts
 * from the tidied list, so leftovers in the file disappear at the next movie added.
 */
#include "app/remembered_choices.h"

#include <QStandardPaths>

#include "controls/control_table.h"

namespace pelmora {

namespace {

const QString kOpenFolderKey = QStringLiteral("dialogs/openFolder");
const QString kSaveFolderKey = QStringLiteral("dialogs/saveFolder");
const QString kZoomKey = QStringLiteral("view/zoom");
const QString kDropKey = QStringLiteral("playback/drop");
const QString kRecentFilesKey = QStringLiteral("recent/files");

// The zoom factors the panel offers, and Fit.
bool IsOfferedZoom(std::int32_t zoom) {
    if (zoom == RememberedChoices::kFitZoom) return true;
    for (const ControlRow& row : ControlTable()) {
        // The control table decides, so a zoom row added there is accepted here too.
        if (row.action == ControlAction::Zoom && row.zoom == zoom) return true;
    }
    return false;
}

}  // namespace

RememberedChoices::RememberedChoices(const QString& fileName)
    : settings_(fileName, QSettings::IniFormat) {}

QString RememberedChoices::UserFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pelmora/pelmora.conf");
}

QString RememberedChoices::OpenFolder() const { return settings_.value(kOpenFolderKey).toString(); }

QString RememberedChoices::SaveFolder() const { return settings_.value(kSaveFolderKey).toString(); }

std::int32_t RememberedChoices::Zoom() const {
    bool isNumber = false;
    const int zoom = settings_.value(kZoomKey).toInt(&isNumber);
    // A failed toInt also gives 0, which is Fit's value, so isNumber must be tested or unreadable
    // text would turn Fit on.
    return isNumber && IsOfferedZoom(zoom) ? zoom : 1;
}

bool RememberedChoices::Drop() const {
    // Only the exact text "true" counts; a missing key or "1" reads as false.
    return settings_.value(kDropKey).toString() == QStringLiteral("true");
}

QStringList RememberedChoices::RecentFiles() const {
    QStringList files = settings_.value(kRecentFilesKey).toStringList();
    // Empty and repeated names go before the cut, so they use up none of the places.
    files.removeAll(QString());
    files.removeDuplicates();
    if (files.size() > kRecentFiles) files.resize(kRecentFiles);
    return files;
}

void RememberedChoices::SetOpenFolder(const QString& folder) { Write(kOpenFolderKey, folder); }

void RememberedChoices::SetSaveFolder(const QString& folder) { Write(kSaveFolderKey, folder); }

void RememberedChoices::SetZoom(std::int32_t zoom) {
    if (IsOfferedZoom(zoom)) Write(kZoomKey, zoom);
}

void RememberedChoices::SetDrop(bool drop) { Write(kDropKey, drop); }

void RememberedChoices::AddRecentFile(const QString& name) {
    QStringList files = RecentFiles();
    // Removing the name first moves a known movie to the front: a, b, c with c added becomes c, a,
    // b.
    files.removeAll(name);
    files.prepend(name);
    if (files.size() > kRecentFiles) files.resize(kRecentFiles);
    Write(kRecentFilesKey, files);
}

void RememberedChoices::Write(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

}  // namespace pelmora
