#pragma once

#include <QString>
#include <QStringList>

#include "movie/movie_formats.h"

namespace pelmora {

// The extensions of the format table in the order the open dialog offers them.
inline QStringList MovieExtensionList() {
    QStringList extensions;
    for (const std::string_view extension : MovieExtensions()) {
        extensions << QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
    }
    return extensions;
}

}  // namespace pelmora
