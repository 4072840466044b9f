#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace pelmora {

// What the viewer keeps from one run to the next: the folders the open and save dialogs last
// took a file from, the zoom, the Drop choice and the movies opened last. Every choice is
// written as it is made, so a run that ends abruptly loses none. A value that the file holds
// but the viewer does not offer (a zoom of 5, a name that is not text) reads as the start-up
// value.
class RememberedChoices {
public:
    // How many movies the recent-files list keeps.
    static constexpr qsizetype kRecentFiles = 8;
    // The zoom that stands for Fit.
    static constexpr std::int32_t kFitZoom = 0;

    // The choices kept in the settings file fileName (created when first written).
    explicit RememberedChoices(const QString& fileName);

    // The user's own settings file, in the XDG config folder: $XDG_CONFIG_HOME/pelmora/
    // pelmora.conf, or ~/.config/pelmora/pelmora.conf.
    static QString UserFile();

    QString OpenFolder() const;
    QString SaveFolder() const;
    // A zoom factor of the panel, or kFitZoom; 1 when none is kept.
    std::int32_t Zoom() const;
    bool Drop() const;
    // The movies opened last, the latest first.
    QStringList RecentFiles() const;

    void SetOpenFolder(const QString& folder);
    void SetSaveFolder(const QString& folder);
    void SetZoom(std::int32_t zoom);
    void SetDrop(bool drop);
    // Puts the movie at the head of the recent files, once, keeping the latest kRecentFiles.
    void AddRecentFile(const QString& name);

private:
    void Write(const QString& key, const QVariant& value);

    QSettings settings_;
};

}  // namespace pelmora
